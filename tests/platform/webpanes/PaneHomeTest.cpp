#include "platform/webpanes/PaneHome.h"

#include "tests/support/Printing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qiwu::platform {
namespace {

struct Case {
    const char* name;
    PaneHome home;
    const char* address;
    bool atHome;
};

const PaneHome siteWithPort = PaneHome::ofSite("127.0.0.1:8080");
// The launcher reaches a site host without a port over http, so its port is 80.
const PaneHome siteWithoutPort = PaneHome::ofSite("Site.Test");
const PaneHome payment = PaneHome::of(QUrl(QStringLiteral("https://pay.test/order?id=1")));

const std::vector<Case> cases = {
    {"the site's own page", siteWithPort, "http://127.0.0.1:8080/app", true},
    {"the site over https", siteWithPort, "https://127.0.0.1:8080/csapp", true},
    {"scheme in capitals", siteWithPort, "HTTP://127.0.0.1:8080/", true},
    {"another port", siteWithPort, "http://127.0.0.1:8081/app", false},
    {"no port is 80", siteWithPort, "http://127.0.0.1/app", false},
    {"another name of the same machine", siteWithPort, "http://localhost:8080/app", false},
    {"the site as user info of another host", siteWithPort, "http://127.0.0.1:8080@evil.test/app", false},
    {"ftp", siteWithPort, "ftp://127.0.0.1:8080/app", false},
    {"file", siteWithPort, "file:///127.0.0.1:8080/app", false},
    {"blank page", siteWithPort, "about:blank", false},
    {"data", siteWithPort, "data:text/html,<a name=ryx>", false},
    {"script", siteWithPort, "javascript:location='http://127.0.0.1:8080/'", false},
    {"empty", siteWithPort, "", false},
    {"host without port, case aside", siteWithoutPort, "http://site.test/app", true},
    {"host without port, 80 written", siteWithoutPort, "http://SITE.TEST:80/app", true},
    {"host without port over https is 443", siteWithoutPort, "https://site.test/app", false},
    {"host without port over https to 80", siteWithoutPort, "https://site.test:80/app", true},
    {"host without port, another port", siteWithoutPort, "http://site.test:8080/app", false},
    {"longer host", siteWithoutPort, "http://site.test.evil/app", false},
    {"sub-domain", siteWithoutPort, "http://evil.site.test/app", false},
    {"address's own host", payment, "https://pay.test/done", true},
    {"address's own host, 443 written", payment, "https://pay.test:443/done", true},
    {"address's host over http is 80", payment, "http://pay.test/done", false},
    {"empty site host is nowhere", PaneHome::ofSite(""), "http://127.0.0.1/", false},
    {"blank address is nowhere", PaneHome::of(QUrl(QStringLiteral("about:blank"))), "about:blank", false},
    {"no home", PaneHome(), "http://127.0.0.1:8080/app", false},
};

class PaneHomeTest : public testing::TestWithParam<Case> {};

TEST_P(PaneHomeTest, HoldsOnlyItsHostAndPort) {
    const Case& c = GetParam();
    EXPECT_EQ(c.home.contains(QUrl(QString::fromUtf8(c.address))), c.atHome) << c.address;
}

INSTANTIATE_TEST_SUITE_P(Table, PaneHomeTest, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return test::testName(info.param.name);
                         });

TEST(SiteAddress, IsAtTheSiteHome) {
    for (const char* host : {"127.0.0.1:8080", "site.test", "site.test:80"}) {
        EXPECT_TRUE(PaneHome::ofSite(host).contains(siteAddress(host, "/app"))) << host;
    }
}

} // namespace
} // namespace qiwu::platform
