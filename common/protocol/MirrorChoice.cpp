#include "common/protocol/MirrorChoice.h"

#include "common/protocol/InstallLayout.h"
#include "common/protocol/UnitRecords.h"

#include <algorithm>
#include <string_view>

namespace qiwu::protocol {

namespace {

constexpr std::string_view hostName = "host";

text::Text recordPath(const text::Text& installFolder) {
    return installFolder + "\\" + text::Text(mirrorRecordFileName);
}

} // namespace

std::vector<text::Text> mirrorOrder(const text::Text& installFolder, std::vector<text::Text> hosts) {
    if (hosts.size() < 2) {
        return hosts;
    }
    const UnitRecords records = readUnitRecords(recordPath(installFolder));
    const auto recorded = records.find(hostName);
    if (recorded != records.end()) {
        const auto found = std::find(hosts.begin(), hosts.end(), recorded->second);
        std::rotate(hosts.begin(), found, found == hosts.end() ? found : found + 1);
    }
    return hosts;
}

bool rememberMirror(const text::Text& installFolder, const text::Text& host) {
    return changeUnitRecords(recordPath(installFolder), [&](UnitRecords& records) {
        std::string& recorded = records[std::string(hostName)];
        if (recorded == host) {
            return false;
        }
        recorded = host;
        return true;
    });
}

} // namespace qiwu::protocol
