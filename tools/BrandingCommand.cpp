/*
 * Works in stages, each of which must succeed before the next: split the command line, convert the
 * texts and the marker from UTF-8 to GBK, load and check the key material, compose the file in
 * memory, then write it. Because writing comes last, a run rejected earlier leaves an existing
 * output file as it was. Mistakes in what the user typed end with brandingBadUsage and a hint at
 * --help, while trouble with the settings or the disk ends with brandingFailed. The operands,
 * textNames and the field table in runBrandingTool are matched by index alone, so their orders
 * must agree.
 */
#include "tools/BrandingCommand.h"

#include "common/os/Encoding.h"
#include "common/os/FileSystem.h"
#include "common/protocol/BrandingFile.h"
#include "common/state/Settings.h"
#include "tools/CommandOptions.h"

#include <array>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string_view>

namespace qiwu::tools {
namespace {

constexpr std::string_view toolName = "qiwu-branding";
// Its size is also the number of operands required. Index i names operand i in error messages.
constexpr std::array<std::string_view, 6> textNames = {"SUPPORT-CONTACT", "COMPANY-NAME", "WEB-SITE",
                                                       "PAYMENT-URL",     "ADVERT-URL",   "SPARE-TEXT"};

struct BrandingOptions {
    bool help = false;
    std::string output;
    std::string marker{protocol::brandingTextMarker};
    // Unset means the default settings path. "--settings=" sets it to an empty name, which then
    // fails as a missing file.
    std::optional<std::string> settingsFile;
    std::vector<std::string> texts;
};

struct ParsedOptions {
    BrandingOptions options;
    std::string error;
};

// A name added here also needs its own branch in parseOptions, or its value would be taken as the
// output path.
constexpr std::array<std::string_view, 4> valueOptions = {"-o", "--output", "--marker", "--settings"};

// "--" ends the options, so that a text may start with "-".
ParsedOptions parseOptions(const std::vector<std::string>& arguments) {
    CommandLine line = parseCommandLine(arguments, {}, valueOptions);
    if (!line.ok()) {
        return {{}, line.error};
    }
    BrandingOptions options;
    options.help = line.help;
    options.texts = std::move(line.operands);
    // Later values overwrite earlier ones: "-o a --output b" leaves "b".
    for (auto& [name, value] : line.options) {
        if (name == "--marker") {
            options.marker = std::move(value);
        } else if (name == "--settings") {
            options.settingsFile = std::move(value);
        } else {
            // Only -o and --output get here, since the parser has already refused names outside
            // valueOptions.
            options.output = std::move(value);
        }
    }
    return {options, {}};
}

} // namespace

std::string brandingUsage() {
    // The raw string ends at the first closing parenthesis directly followed by a double quote, so
    // the help text must not contain that pair.
    return R"(Usage: qiwu-branding [options] --output FILE SUPPORT-CONTACT COMPANY-NAME WEB-SITE PAYMENT-URL ADVERT-URL SPARE-TEXT

Writes the branding file that the launcher reads from its folder (or one or two folders above it)
as "reg.ryx": the marker, the separator, and the six texts joined by "|~|" and enciphered with DES
under a key derived from the marker. The texts are given in UTF-8 and written in GBK; any of them
may be empty (""). Put "--" before the texts when one of them starts with "-".

  SUPPORT-CONTACT  the support number shown in the launcher's title and purchase window
  COMPANY-NAME     the company name that starts the title
  WEB-SITE         the web site shown at the end of the title (text only, never opened)
  PAYMENT-URL      the page of the purchase link and of the purchase window
  ADVERT-URL       the page of the advert strip
  SPARE-TEXT       a sixth text that the launcher reads but does not use

Options:
  -o, --output FILE  the file to write, normally .../reg.ryx beside the launcher
  --marker TEXT      the marker part, default 1; with any other marker the launcher ignores
                     the texts and shows its built-in ones
  --settings FILE    take the key material (branding_separator, branding_marker_key,
                     branding_key_suffix in section [settings]) from FILE instead of the
                     qiwu.ini beside this tool; keys missing there keep the compiled-in values.
                     The launcher must run with the same values.
  -h, --help         show this help

Exit status: 0 written, 1 the settings or the output failed, 2 bad command line.
)";
}

int runBrandingTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    // Both helpers print the message and hand back the exit code, so a caller can report and leave
    // in one return statement.
    const auto usageError = [&](const std::string& message) {
        err << toolName << ": " << message << "\n" << toolName << ": try " << toolName << " --help\n";
        return brandingBadUsage;
    };
    const auto failure = [&](const std::string& message) {
        err << toolName << ": " << message << "\n";
        return brandingFailed;
    };

    const ParsedOptions parsed = parseOptions(arguments);
    if (!parsed.error.empty()) {
        return usageError(parsed.error);
    }
    const BrandingOptions& options = parsed.options;
    // Comes before the operand and output checks, so that --help works alone. A parse error still
    // wins over it.
    if (options.help) {
        out << brandingUsage();
        return 0;
    }
    // An empty text counts as an operand, so a text left blank must still be passed as "".
    if (options.texts.size() != textNames.size()) {
        return usageError("expected six texts (SUPPORT-CONTACT ... SPARE-TEXT), got " +
                          std::to_string(options.texts.size()));
    }
    if (options.output.empty()) {
        return usageError("no output file: give --output FILE");
    }
    const std::optional<text::Text> outputPath = os::windowsPath(options.output);
    if (!outputPath) {
        return usageError("the output path \"" + options.output + "\" has no GBK form");
    }

    protocol::BrandingTexts texts;
    // Same order as textNames: index 3 is PAYMENT-URL and points to paymentUrl.
    text::Text* const fields[] = {&texts.supportContact, &texts.companyName, &texts.webSite,
                                  &texts.paymentUrl,     &texts.advertUrl,   &texts.spareText};
    for (std::size_t i = 0; i < textNames.size(); ++i) {
        std::optional<text::Text> converted = os::utf8ToGbk(options.texts[i]);
        if (!converted) {
            return usageError(std::string(textNames[i]) + " is not UTF-8 or holds characters that GBK lacks");
        }
        *fields[i] = std::move(*converted);
    }
    const std::optional<text::Text> marker = os::utf8ToGbk(options.marker);
    if (!marker) {
        return usageError("the marker is not UTF-8 or holds characters that GBK lacks");
    }

    std::string settingsSource;
    text::Text settingsPath;
    if (options.settingsFile) {
        const std::optional<text::Text> path = os::windowsPath(*options.settingsFile);
        std::error_code error;
        // The error_code overload returns false where the other would throw, so an unreadable path
        // ends in the same message as a missing file.
        if (!path || !std::filesystem::is_regular_file(*options.settingsFile, error)) {
            return failure("no settings file \"" + *options.settingsFile + "\"");
        }
        settingsPath = *path;
        settingsSource = "\"" + *options.settingsFile + "\"";
    } else {
        // Unlike a file named with --settings, a missing default file is no error, and
        // settingsSource then says that the compiled-in values apply.
        settingsPath = state::settingsFilePath();
        settingsSource = os::fileExists(settingsPath) ? "the qiwu.ini beside " + std::string(toolName)
                                                      : "the compiled-in defaults";
    }
    const state::Settings settings = state::Settings::load(settingsPath);
    const protocol::BrandingKeys keys{settings.brandingSeparator, settings.brandingMarkerKey,
                                      settings.brandingKeySuffix};
    // Checked apart from composing, so that the message can say where the faulty keys came from.
    if (std::string error = protocol::checkBrandingKeys(keys); !error.empty()) {
        return failure(error + " (key material from " + settingsSource + ")");
    }

    const protocol::ComposedBranding file = protocol::composeBrandingFile(texts, *marker, keys);
    if (!file.ok()) {
        // badText counts from 1, and 0 means that the error belongs to no single text. A value of
        // 4 gives textNames[3], PAYMENT-URL; without this test, 0 would become a huge index.
        if (file.badText > 0) {
            return usageError(std::string(textNames[static_cast<std::size_t>(file.badText - 1)]) + " " +
                              file.error);
        }
        return usageError(file.error);
    }
    if (!os::writeFile(*outputPath, file.bytes)) {
        return failure("cannot write \"" + options.output + "\"");
    }
    // Only a note: the file is already written and the exit code stays 0.
    if (text::asText(*marker) != protocol::brandingTextMarker) {
        err << toolName << ": note: the marker is not \"" << protocol::brandingTextMarker
            << "\", so the launcher ignores these texts and shows its built-in ones\n";
    }
    out << toolName << ": wrote " << options.output << " (" << file.bytes.size()
        << " bytes, key material from " << settingsSource << ")\n";
    return 0;
}

} // namespace qiwu::tools
