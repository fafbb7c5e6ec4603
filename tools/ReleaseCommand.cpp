/*
 * Turns a folder of published files into the text manifest that updaters read, and also makes key
 * pairs and re-signs manifests already written. The arguments are first parsed into one options
 * record, then every option and path is checked, then the key is read, and only after that is the
 * folder scanned. The files found may be copied into a content tree and compared with older
 * releases for patches; the entries and the patch list are then joined and signed as one text.
 * Steps pass their results on as a value with an error sentence, where an empty error means
 * success, so the first failure ends the run before the manifest is written. Bad options give exit
 * code 2 and failed work gives 1.
 */
#include "tools/ReleaseCommand.h"

#include "common/os/Encoding.h"
#include "common/os/FileSystem.h"
#include "common/protocol/ApplicationKey.h"
#include "common/protocol/FileDigest.h"
#include "common/protocol/InstallLayout.h"
#include "common/protocol/ReleaseSigning.h"
#include "common/protocol/UpdateManifest.h"
#include "tools/CommandOptions.h"
#include "tools/ContentTree.h"
#include "tools/ReleaseKeyFile.h"
#include "tools/ReleasePatchSet.h"
#include "tools/ReleaseResign.h"
#include "tools/UnitFolder.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <filesystem>
#include <optional>
#include <ostream>
#include <tuple>

namespace qiwu::tools {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view toolName = "qiwu-release";

// The command line as given, with texts still in UTF-8 and numbers and times still unparsed. An
// optional field tells "not given" from "given but empty", which the checks on options that belong
// together rely on. The plain strings can't tell the two apart, so an empty --program counts as
// none.
struct ReleaseOptions {
    bool help = false;
    bool updaterForm = false;
    std::string versionText;
    std::string messageText;
    std::string program;
    std::optional<std::string> keyFile;
    std::optional<std::string> unit;
    std::optional<std::string> sequence;
    std::optional<std::string> expires;
    std::optional<std::string> rollout;
    std::optional<std::string> contentTree;
    // --previous, as often as given, and --patches DIR URL.
    std::vector<std::string> previous;
    // Both are set from the one --patches option, so testing patchFolder is enough to know that
    // patchUrl has a value.
    std::optional<std::string> patchFolder;
    std::optional<std::string> patchUrl;
    std::vector<std::string> positional;
    // The options given, by name, for the commands that take only some of them.
    std::vector<std::string> given;
};

constexpr std::array<std::string_view, 1> flags = {"--updater"};
// A name added here also needs its own branch in parseOptions, because the last branch there takes
// whatever is left over as the program's name.
constexpr std::array<std::string_view, 10> valueOptions = {
    "--version-text", "--message-text", "--program",  "--key",     "--unit",
    "--sequence",     "--expires",      "--previous", "--rollout", "--content-addressed"};
// The one option with two values; the command-line reader knows only one, so it is taken out first.
constexpr std::string_view patchesOption = "--patches";
// These words are commands only as the first of exactly two operands. With three operands, a
// folder that is called "keygen" or "resign" is published like another.
constexpr std::string_view keygenCommand = "keygen";
constexpr std::string_view resignCommand = "resign";
// How long a release is accepted when --expires does not say: long enough that a re-signing now and
// then ("resign", say daily) keeps it current with time to spare, short enough that a captured
// manifest soon stops keeping later releases away.
constexpr std::int64_t defaultValiditySeconds = std::int64_t{30} * 24 * 60 * 60;
// A manifest larger than the programs read is no manifest to re-sign.
constexpr std::size_t maxManifestBytes = 1024 * 1024;

// Takes --patches and its two values out of the list, then leaves the rest to parseCommandLine.
// The arguments come by value because this removal changes them. Whether options fit together is
// checked later, by runReleaseTool, signingOf and runResign.
Checked<ReleaseOptions> parseOptions(std::vector<std::string> arguments) {
    ReleaseOptions options;
    const auto optionsEnd = std::find(arguments.begin(), arguments.end(), "--");
    // The search stops at "--", so an operand after it that reads "--patches" stays an operand.
    // Only the first one is taken out; a second is left for parseCommandLine, whose lists don't
    // hold that name.
    if (const auto patches = std::find(arguments.begin(), optionsEnd, patchesOption); patches != optionsEnd) {
        // The distance counts the option itself, so it must be at least 3. "--patches p u" gives 3
        // and passes, while "--patches p -- u" gives 2 and is refused, since the address would lie
        // beyond the end of the options.
        if (optionsEnd - patches < 3) {
            return {{}, "--patches needs a folder and the address it is served at"};
        }
        // Both values are copied before the erase below, which moves the later arguments down and
        // makes the two iterators invalid.
        options.patchFolder = patches[1];
        options.patchUrl = patches[2];
        options.given.emplace_back(patchesOption);
        arguments.erase(patches, patches + 3);
    }
    CommandLine line = parseCommandLine(arguments, flags, valueOptions);
    if (!line.ok()) {
        return {{}, line.error};
    }
    options.help = line.help;
    options.positional = std::move(line.operands);
    // The options come in the order given, so for a repeated one the last value wins. --previous
    // is the exception: each use adds a folder.
    for (auto& [name, value] : line.options) {
        options.given.push_back(name);
        if (name == "--updater") {
            options.updaterForm = true;
        } else if (name == "--version-text") {
            options.versionText = std::move(value);
        } else if (name == "--message-text") {
            options.messageText = std::move(value);
        } else if (name == "--key") {
            options.keyFile = std::move(value);
        } else if (name == "--unit") {
            options.unit = std::move(value);
        } else if (name == "--sequence") {
            options.sequence = std::move(value);
        } else if (name == "--expires") {
            options.expires = std::move(value);
        } else if (name == "--previous") {
            options.previous.push_back(std::move(value));
        } else if (name == "--rollout") {
            options.rollout = std::move(value);
        } else if (name == "--content-addressed") {
            options.contentTree = std::move(value);
        } else {
            // Only --program can get here, as every other name in the two lists has its own branch
            // above.
            options.program = std::move(value);
        }
    }
    return {options, {}};
}

// A text from the command line (UTF-8) in the manifest's encoding.
Checked<text::Text> gbkOf(const std::string& utf8, std::string_view what) {
    std::optional<text::Text> gbk = os::utf8ToGbk(utf8);
    if (!gbk) {
        return {{}, "the " + std::string(what) + " is not UTF-8 or holds characters that GBK lacks"};
    }
    return {std::move(*gbk), {}};
}

// Things that are legal in a manifest but that the updater handles in a way a publisher may not expect.
std::vector<std::string> surprisesIn(const std::vector<ReleaseFile>& files) {
    std::vector<std::string> notes;
    // Empty files are found by their digest rather than by their size, because the scan asks for
    // sizes only when the release is signed or placed by content, while this note is wanted for
    // unsigned releases too.
    const text::Text emptyDigest = protocol::md5Hex({}, protocol::shortDigestLength);
    for (const ReleaseFile& file : files) {
        if (file.shortMd5 == emptyDigest) {
            notes.push_back("\"" + os::gbkToUtf8(file.path).value_or(file.path) +
                            "\" is empty; the updater never writes an empty download");
        }
    }
    return notes;
}

// For errors that a different command line would cure, hence the hint at --help. Errors in the
// files, the key or the output go through reportFailure, which returns the other exit code and
// gives no hint.
int reportBadUsage(std::ostream& err, const std::string& message) {
    err << toolName << ": " << message << "\n" << toolName << ": try " << toolName << " --help\n";
    return releaseBadUsage;
}

int reportFailure(std::ostream& err, const std::string& message) {
    err << toolName << ": " << message << "\n";
    return releaseFailed;
}

// The expiry of --expires, or the default one from now.
Checked<std::int64_t> expiryOf(const std::optional<std::string>& expires) {
    // The clock is read once, so the default expiry and the check below rest on the same moment.
    // The default adds 30 * 24 * 60 * 60 = 2592000 seconds to it.
    const std::int64_t now = std::time(nullptr);
    if (!expires) {
        return {now + defaultValiditySeconds, {}};
    }
    const std::optional<std::int64_t> expiresAt = protocol::parseUtcTime(*expires);
    if (!expiresAt) {
        return {{}, "the expiry \"" + *expires + "\" is not a time of the form YYYY-MM-DDTHH:MM:SSZ"};
    }
    // An expiry equal to the current second is refused as well, as the manifest would have no time
    // left in which to be accepted.
    if (*expiresAt <= now) {
        return {{}, "the expiry " + *expires + " has passed already"};
    }
    return {*expiresAt, {}};
}

// The share of --rollout, or every install.
Checked<std::uint32_t> rolloutOf(const std::optional<std::string>& rollout) {
    if (!rollout) {
        return {protocol::fullRollout, {}};
    }
    // The number is compared while it still has 64 bits, and narrowed only afterwards. Narrowed
    // first, 4294967396 would turn into 100 and pass as a full rollout. 0 is allowed and offers
    // the release to none of the installs.
    const std::optional<std::uint64_t> percent = protocol::parseWholeNumber(*rollout);
    if (!percent || *percent > protocol::fullRollout) {
        return {{}, "the rollout \"" + *rollout + "\" is not a share of the installs from 0 to 100"};
    }
    return {static_cast<std::uint32_t>(*percent), {}};
}

// What a signed release needs besides the files: the key and the facts of the signed block, whose
// file check the updater's manifest fills in.
struct Signing {
    // Null when signingOf returns: runReleaseTool fills it in once the whole command line has been
    // accepted. signRelease dereferences it without a check, so a Signing must not get there
    // before that.
    std::shared_ptr<const protocol::SigningKey> key;
    protocol::ReleaseFacts facts;
};

// The signing options checked, or nothing when the release is not signed; the key is read later.
Checked<std::optional<Signing>> signingOf(const ReleaseOptions& options) {
    // Without --key the release is unsigned, and an option that only has a meaning in the signed
    // block is refused rather than dropped, so that nobody publishes an unsigned manifest
    // believing that it expires or rolls out in steps.
    if (!options.keyFile) {
        if (options.unit || options.sequence || options.expires || options.rollout) {
            return {{}, "--unit, --sequence, --expires and --rollout go with --key"};
        }
        return {std::nullopt, {}};
    }
    Signing signing;
    if (options.updaterForm) {
        // Naming the unit along with --updater is allowed as long as it is the updater's own;
        // another name is a contradiction and is refused.
        if (options.unit && *options.unit != protocol::updaterUnit) {
            return {{},
                    "the updater's manifest is always of the unit \"" + std::string(protocol::updaterUnit) +
                        "\""};
        }
        signing.facts.unit = protocol::updaterUnit;
    } else if (!options.unit) {
        return {{}, "--key needs --unit: \"pt\" for the launcher or the application's key"};
    } else {
        // The manifest and the updater's run target hold the key in GBK, as the launcher found it.
        const std::optional<text::Text> unit = os::utf8ToGbk(*options.unit);
        // The checks run on the GBK form, since that is what gets signed. The updater's unit is
        // refused here even if it has the form of a key, because its manifest has a different
        // layout and is made only with --updater.
        if (!unit || !protocol::isApplicationKey(*unit) || *unit == protocol::updaterUnit) {
            return {{}, "the unit \"" + *options.unit + "\" is neither \"pt\" nor an application key"};
        }
        signing.facts.unit = *unit;
    }
    // The number given is not compared with that of an earlier release, for no earlier manifest is
    // read here. One that is too low is signed all the same and is then refused by the programs
    // that accepted a higher one.
    if (options.sequence) {
        const std::optional<std::uint64_t> sequence = protocol::parseWholeNumber(*options.sequence);
        if (!sequence) {
            return {{}, "the sequence \"" + *options.sequence + "\" is not a whole number"};
        }
        signing.facts.sequence = *sequence;
    } else {
        // Seconds since 1970: a later release counts higher without anyone keeping count.
        signing.facts.sequence = static_cast<std::uint64_t>(std::time(nullptr));
    }
    Checked<std::int64_t> expiresAt = expiryOf(options.expires);
    if (!expiresAt.ok()) {
        return {{}, expiresAt.error};
    }
    signing.facts.expiresAt = expiresAt.value;
    const Checked<std::uint32_t> rollout = rolloutOf(options.rollout);
    if (!rollout.ok()) {
        return {{}, rollout.error};
    }
    signing.facts.rolloutPercent = rollout.value;
    return {std::move(signing), {}};
}

// What a run will put out: the manifest's GBK text, the words for the closing line in brackets,
// and notes for the error stream. Nothing in it has been written yet, so it can still be dropped
// when a later step fails.
struct Release {
    text::Text manifest;
    std::string summary;
    std::vector<std::string> notes;
};

// Has to be the last step on the manifest, as text added afterwards would not be part of what was
// signed. An unsigned release passes through unchanged, so composeFromFolder can end both of its
// paths here.
Checked<Release> signRelease(Release release, const std::optional<Signing>& signing) {
    if (!signing) {
        return {std::move(release), {}};
    }
    Checked<text::Text> signedManifest =
        protocol::signManifest(release.manifest, signing->facts, *signing->key);
    if (!signedManifest.ok()) {
        return {{}, signedManifest.error};
    }
    release.manifest = std::move(signedManifest.value);
    release.summary += ", signed for the unit \"" +
                       os::gbkToUtf8(signing->facts.unit).value_or(signing->facts.unit) + "\" as sequence " +
                       std::to_string(signing->facts.sequence);
    return {std::move(release), {}};
}

// A signed release carries each file's size and SHA-256; one served by content needs the SHA-256 too.
FileChecks checksFor(const ReleaseOptions& options, const std::optional<Signing>& signing) {
    // placeByContent reads the SHA-256 of each file without testing that it is there, so a content
    // tree needs the checks even when nothing is signed.
    return signing || options.contentTree ? FileChecks::With : FileChecks::Without;
}

// With --content-addressed, the files placed in that tree and their addresses set to where they stand
// there; the summary tells how many were new to it.
std::optional<std::string> placeIfByContent(const ReleaseOptions& options, std::vector<ReleaseFile>& files,
                                            const fs::path& folder, std::string& summary) {
    // The result is the error, so an empty optional means success, whether the files were placed
    // or there was no tree to place them in.
    if (!options.contentTree) {
        return std::nullopt;
    }
    const Checked<std::size_t> added = placeByContent(files, folder, *options.contentTree);
    if (!added.ok()) {
        return added.error;
    }
    // Appended to what the caller has so far: "12 file(s)" becomes "12 file(s), 3 new in tree"
    // when 9 of the files were already there with the same content.
    summary += ", " + std::to_string(added.value) + " new in " + *options.contentTree;
    return std::nullopt;
}

// patchBaseUrl: the checked address of --patches, when given.
Checked<Release> composeFromFolder(const ReleaseOptions& options, const ReleaseTexts& texts,
                                   const std::string& baseUrl, const std::optional<std::string>& patchBaseUrl,
                                   std::optional<Signing> signing) {
    // Expects the checks of runReleaseTool to be done: three operands, an address for the patches
    // whenever there is a patch folder, and a key in the signing data. It writes into the content
    // tree and the patch folder but leaves the manifest to the caller. Files placed before a later
    // failure stay in the tree, and the next run finds them there and doesn't count them as new.
    const fs::path folder = options.positional[0];
    if (options.updaterForm) {
        std::error_code error;
        if (!fs::is_directory(folder, error)) {
            return {{}, "no folder \"" + folder.string() + "\""};
        }
        const fs::path updaterFile = folder / protocol::updaterFileName;
        if (!fs::is_regular_file(updaterFile, error)) {
            return {{}, "\"" + folder.string() + "\" holds no " + std::string(protocol::updaterFileName)};
        }
        Checked<ReleaseFile> file =
            describeFile(updaterFile, text::Text(protocol::updaterFileName), checksFor(options, signing));
        if (!file.ok()) {
            return {{}, file.error};
        }
        std::string summary = "the updater's manifest";
        // Placing works on a list, so the single file goes into one. The address in the tree is
        // set on this copy, which is why the manifest is composed from it and not from the file
        // described above.
        std::vector<ReleaseFile> placed{file.value};
        if (const std::optional<std::string> error = placeIfByContent(options, placed, folder, summary)) {
            return {{}, *error};
        }
        Checked<text::Text> manifest = protocol::composeUpdaterManifest(texts, baseUrl, placed.front());
        if (!manifest.ok()) {
            return {{}, manifest.error};
        }
        if (signing) {
            // The signed block of the updater's manifest also carries the size and SHA-256 of the
            // updater's file. They were taken by describeFile, which signing makes compute them.
            signing->facts.updaterFile = file.value.check;
        }
        return signRelease({std::move(manifest.value), std::move(summary), {}}, signing);
    }

    Checked<text::Text> program = gbkOf(options.program, "program name");
    if (!program.ok()) {
        return {{}, program.error};
    }
    Checked<std::vector<ReleaseFile>> files =
        scanUnitFolder(folder, options.positional[2], checksFor(options, signing));
    if (!files.ok()) {
        return {{}, files.error};
    }
    // A folder without files is more likely a wrong path than a release, so it ends the run
    // instead of giving a manifest with no entries.
    if (files.value.empty()) {
        return {{}, "\"" + folder.string() + "\" holds no files"};
    }
    std::vector<std::string> notes = surprisesIn(files.value);
    std::string summary = std::to_string(files.value.size()) + " file(s)";
    // Must come before the manifest is composed, because placing sets the address that each entry
    // is to carry.
    if (const std::optional<std::string> error = placeIfByContent(options, files.value, folder, summary)) {
        return {{}, *error};
    }
    // Stays empty without --patches, so that the joining at the end adds nothing.
    text::Text patchesBlock;
    if (options.patchFolder) {
        const std::vector<fs::path> previous(options.previous.begin(), options.previous.end());
        // Has to run while the file list is still whole, since composing the manifest below moves
        // it away. The address can be dereferenced because runReleaseTool sets it whenever a patch
        // folder was given.
        Checked<PatchSet> patches = writeReleasePatches({files.value, folder, program.value}, previous,
                                                        {*options.patchFolder, *patchBaseUrl});
        if (!patches.ok()) {
            return {{}, patches.error};
        }
        Checked<text::Text> block = protocol::composePatchesBlock(patches.value.patches);
        if (!block.ok()) {
            return {{}, block.error};
        }
        patchesBlock = std::move(block.value);
        notes.insert(notes.end(), patches.value.notes.begin(), patches.value.notes.end());
        summary += ", " + std::to_string(patches.value.patches.size()) + " patch(es)";
    }
    Checked<text::Text> manifest =
        protocol::composeUnitManifest(texts, baseUrl, std::move(files.value), program.value);
    if (!manifest.ok()) {
        return {{}, manifest.error};
    }
    // The patch list is joined to the entries before signing, so the signature covers both. The
    // summary grows in the same order: files, new in the tree, patches, signature.
    return signRelease({manifest.value + patchesBlock, std::move(summary), std::move(notes)}, signing);
}

// "resign MANIFEST --key FILE [--expires TIME] [--rollout N]": the manifest signed anew in place.
int runResign(const ReleaseOptions& options, std::ostream& out, std::ostream& err) {
    // Relies on the caller for exactly two operands. The options and the path are checked before
    // the key or the manifest is opened, so a wrong command line leaves the manifest as it was.
    const auto usageError = [&](const std::string& message) { return reportBadUsage(err, message); };
    const auto failure = [&](const std::string& message) { return reportFailure(err, message); };
    // Looks at the names given rather than at the fields, so an option is noticed even when its
    // value is empty, and so is --patches, which parseOptions records by hand.
    if (std::any_of(options.given.begin(), options.given.end(), [](const std::string& name) {
            return name != "--key" && name != "--expires" && name != "--rollout";
        })) {
        return usageError("resign takes only --key, --expires and --rollout");
    }
    if (!options.keyFile) {
        return usageError("resign needs --key, the private key to sign with");
    }
    const Checked<std::int64_t> expiresAt = expiryOf(options.expires);
    if (!expiresAt.ok()) {
        return usageError(expiresAt.error);
    }
    // Left empty when --rollout is not given, so that the manifest keeps its share. Calling
    // rolloutOf regardless would yield 100, and a daily re-signing would then offer a release held
    // at 10 % to every install.
    std::optional<std::uint32_t> rollout;
    if (options.rollout) {
        const Checked<std::uint32_t> percent = rolloutOf(options.rollout);
        if (!percent.ok()) {
            return usageError(percent.error);
        }
        rollout = percent.value;
    }
    const std::string& manifest = options.positional[1];
    const std::optional<text::Text> manifestPath = os::windowsPath(manifest);
    if (!manifestPath || manifest.empty()) {
        return usageError("the manifest path \"" + manifest + "\" has no GBK form");
    }
    const Checked<std::shared_ptr<const protocol::SigningKey>> key = readKeyFile(*options.keyFile);
    if (!key.ok()) {
        return failure(key.error);
    }
    const std::optional<text::Bytes> body = os::readFileAtMost(*manifestPath, maxManifestBytes);
    // A manifest that can't be read and one that isn't there end with the same message and the
    // failure code, as the command line itself was well formed.
    if (!body || !os::fileExists(*manifestPath)) {
        return failure("cannot read \"" + manifest + "\" as a manifest");
    }
    const Checked<Resigned> resigned =
        resignRelease(*body, *key.value, {expiresAt.value, rollout}, std::time(nullptr));
    if (!resigned.ok()) {
        return failure("\"" + manifest + "\": " + resigned.error);
    }
    // Replaced as a whole: the update server may be serving the file while it is re-signed.
    if (!os::writeFile(*manifestPath, resigned.value.manifest)) {
        return failure("cannot write \"" + manifest + "\"");
    }
    // The notes are printed only once the manifest has been replaced, so they speak of a
    // re-signing that has taken place.
    for (const std::string& note : resigned.value.notes) {
        err << toolName << ": note: " << note << "\n";
    }
    out << toolName << ": re-signed " << manifest << " (" << resigned.value.summary << ")\n";
    return 0;
}

} // namespace

// A raw string, printed as it stands: a closing bracket followed directly by a double quote would
// end it early. Values such as the 30 days are written out here, so a change to
// defaultValiditySeconds has to be made in this text too.
std::string releaseUsage() {
    return R"(Usage: qiwu-release [options] FOLDER BASE-URL OUTPUT
       qiwu-release keygen PRIVATE-KEY-FILE
       qiwu-release resign MANIFEST --key FILE [--expires TIME] [--rollout N]

Writes the update manifest of one unit: every file below FOLDER, sub-folders included, with the
short MD5 of its content and its download address, BASE-URL followed by the file's path in FOLDER.
The manifest is GBK text with CR LF line ends.

  FOLDER       the unit's files, as they are published on the server
  BASE-URL     the address at which FOLDER is served, e.g. http://127.0.0.1:8080/files/platform/
  OUTPUT       the manifest file to write, e.g. TREE/app/1.txt

Options:
  --version-text TEXT  the version that the updater shows while it fetches files
  --message-text TEXT  the message that the updater shows while it fetches files
                       (both given in UTF-8 and written in GBK)
  --program NAME       list the file NAME at the top of FOLDER under the keyword "pt", which
                       the updater writes as the unit's program. Meant for the launcher's
                       folder: the launcher is then updated under whatever name it runs as.
                       An application's program, KEY.ryx, needs no keyword: the updater
                       starts the file of that name in the application's folder.
  --updater            write the updater's own manifest instead: FOLDER must hold up.ryx,
                       whose single entry stands on one line between the block markers
  --key FILE           sign the manifest with the Ed25519 private key in FILE (PEM): each
                       entry then also carries the file's SHA-256 and size, and a signed
                       block after the entries names the unit, the sequence, the expiry and
                       the key. Programs configured with the key's public half (setting
                       "release_keys") install only what such a manifest lists.
  --unit UNIT          the unit the manifest is for: "pt" for the launcher, or the
                       application's key; the updater's manifest is always "up"
  --sequence N         the release's sequence number; programs refuse a manifest numbered
                       lower than one they accepted (default: the current time in seconds)
  --expires TIME       refuse the manifest after TIME, given as YYYY-MM-DDTHH:MM:SSZ (UTC)
                       (default: 30 days from now). Programs refuse a signed manifest
                       that has expired; re-sign it before then with resign
  --rollout N          offer the release to N % of the installs first (0 to 100, default 100):
                       each install draws a number from 0 to 99 once, and an install whose
                       number is N or more keeps the release it has until N is raised with
                       resign --rollout. An install that lacks a file of the unit takes the
                       release all the same. Updaters older than rollouts refuse a manifest
                       with a share below 100
  --previous OLD       a folder of an earlier release of the unit, as it was published; may be
                       given several times (the last few releases kept). Needs --patches
  --patches DIR URL    for every file of FOLDER whose content differs from the file of the same
                       path in an OLD folder, write a patch from that content to the new one into
                       DIR, served at the address URL, and list it in the signed manifest, so
                       that an updater holding the old content downloads the patch instead of
                       the whole file. A patch's name carries both contents' SHA-256: it never
                       changes and may be cached for ever. Needs --key
  --content-addressed TREE
                       serve each file by its content: it is copied to TREE/SHA256/NAME
                       and its address is BASE-URL followed by SHA256/NAME, where BASE-URL
                       is the address TREE is served at. An address then never
                       names another content, so a cache may keep the files for ever; only
                       the manifests change. A file already in TREE with the same content is
                       left; one with other content there is refused
  -h, --help           show this help

keygen makes a new key pair: the private key goes to PRIVATE-KEY-FILE (PEM, readable by its
owner only, never overwritten) and the public key, base64 of its 32 bytes, to standard output.
Keep the private key off the update server.

resign signs a signed manifest anew, in place: a later sequence (the current time in seconds, or
the old sequence + 1 when that is not higher) and a new expiry (--expires, default 30 days from
now); with --rollout N the release's share of the installs is raised (or 0: halted); its entries,
its unit and every other line of its signed block stay as they are. Run it on
the maker's copy of the manifests before their expiry, e.g. daily from cron, and publish them. A
manifest whose signature names the key but does not verify under it is refused; one signed with
another key is signed with the new one (a key change), which is noted.

The updater reads the manifests from port 8080 of the update server: /app/1.txt for the
launcher, /app/KEY/1.txt for the application KEY and /app/up/1.txt for the updater.

Exit status: 0 written, 1 the folder, the manifest, the key or the output failed, 2 bad command
line.
)";
}

// Runs the checks from the cheapest to the costliest: options, addresses, texts and output path
// first, then the key file, then the folder. Nothing is copied or written for a release until all
// but the last have passed.
int runReleaseTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    const auto usageError = [&](const std::string& message) { return reportBadUsage(err, message); };
    const auto failure = [&](const std::string& message) { return reportFailure(err, message); };

    const Checked<ReleaseOptions> parsed = parseOptions(arguments);
    if (!parsed.ok()) {
        return usageError(parsed.error);
    }
    const ReleaseOptions& options = parsed.value;
    // Comes before the operands are counted, so that --help works without them.
    if (options.help) {
        out << releaseUsage();
        return 0;
    }
    if (!options.positional.empty() && options.positional[0] == keygenCommand &&
        options.positional.size() == 2) {
        // Two operands are known to be there, so more than two arguments means that something else
        // was given too: "keygen k.pem --unit pt" has four.
        if (arguments.size() != 2) {
            return usageError("keygen takes no options");
        }
        const Checked<std::string> publicKey = makeKeyFile(options.positional[1]);
        if (!publicKey.ok()) {
            return failure(publicKey.error);
        }
        // Printed without the tool's name in front, so that a script can take the output as the
        // key.
        out << publicKey.value << "\n";
        return 0;
    }
    if (!options.positional.empty() && options.positional[0] == resignCommand &&
        options.positional.size() == 2) {
        return runResign(options, out, err);
    }
    if (options.positional.size() != 3) {
        return usageError("expected FOLDER, BASE-URL and OUTPUT, got " +
                          std::to_string(options.positional.size()) + " argument(s)");
    }
    if (options.updaterForm && !options.program.empty()) {
        return usageError("--program does not go with --updater: the updater's manifest names up.ryx");
    }
    // Each side is true when its option was given, so the two differ exactly when one stands
    // without the other.
    if (options.patchFolder.has_value() != !options.previous.empty()) {
        return usageError("--previous and --patches go together");
    }
    std::optional<std::string> patchBaseUrl;
    if (options.patchFolder) {
        if (options.updaterForm || !options.keyFile) {
            return usageError("patches are offered only in a signed unit manifest: --patches needs --key and "
                              "does not go with --updater");
        }
        const Checked<std::string> checked = protocol::checkBaseUrl(*options.patchUrl);
        if (!checked.ok()) {
            return usageError(checked.error);
        }
        patchBaseUrl = checked.value;
    }

    const Checked<std::string> baseUrl = protocol::checkBaseUrl(options.positional[1]);
    if (!baseUrl.ok()) {
        return usageError(baseUrl.error);
    }
    ReleaseTexts texts;
    // Each round takes one text from UTF-8 to GBK and stores it through the pointer into texts.
    // The block check sees the GBK form, because that is what will stand in the manifest, and it
    // reports success as an empty string.
    for (const auto& [utf8, gbk, what] : {std::tuple{&options.versionText, &texts.versionText, "version"},
                                          std::tuple{&options.messageText, &texts.messageText, "message"}}) {
        Checked<text::Text> converted = gbkOf(*utf8, std::string(what) + " text");
        if (!converted.ok()) {
            return usageError(converted.error);
        }
        if (std::string error = protocol::checkBlockText(converted.value, what); !error.empty()) {
            return usageError(error);
        }
        *gbk = std::move(converted.value);
    }
    const std::string& output = options.positional[2];
    // Converted this early so that an output path that can't be used is reported before files are
    // copied or patches made.
    const std::optional<text::Text> outputPath = os::windowsPath(output);
    if (!outputPath || output.empty()) {
        return usageError("the output path \"" + output + "\" has no GBK form");
    }

    Checked<std::optional<Signing>> signing = signingOf(options);
    if (!signing.ok()) {
        return usageError(signing.error);
    }
    // The key is read before the folder is scanned, so a missing or unreadable key ends the run
    // while the content tree and the patch folder are still untouched.
    if (signing.value) {
        Checked<std::shared_ptr<const protocol::SigningKey>> key = readKeyFile(*options.keyFile);
        if (!key.ok()) {
            return failure(key.error);
        }
        signing.value->key = std::move(key.value);
    }
    const Checked<Release> release =
        composeFromFolder(options, texts, baseUrl.value, patchBaseUrl, std::move(signing.value));
    if (!release.ok()) {
        return failure(release.error);
    }
    // Written last, after the files and patches that it lists are in place, so an updater that
    // reads the new manifest from a tree being served doesn't find entries still to be copied.
    if (!os::writeFile(*outputPath, release.value.manifest)) {
        return failure("cannot write \"" + output + "\"");
    }
    for (const std::string& note : release.value.notes) {
        err << toolName << ": note: " << note << "\n";
    }
    out << toolName << ": wrote " << output << " (" << release.value.summary << ")\n";
    return 0;
}

} // namespace qiwu::tools
