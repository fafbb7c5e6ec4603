// The browser panes' proxy from the "proxy" setting, as libcurl reads the same text.
#include "platform/webpanes/PaneProxy.h"

#include <gtest/gtest.h>

namespace qiwu::platform {
namespace {

TEST(PaneProxyTest, SettingBecomesTheSameProxyWithItsCredentials) {
    const struct {
        const char* setting;
        QNetworkProxy::ProxyType type;
        const char* host;
        int port;
        const char* user;
        const char* password;
    } cases[] = {
        {"http://seller:s3cret:pw@proxy.lan:3128", QNetworkProxy::HttpProxy, "proxy.lan", 3128, "seller",
         "s3cret:pw"},
        {"proxy.lan:8080", QNetworkProxy::HttpProxy, "proxy.lan", 8080, "", ""},
        {" http://127.0.0.1 ", QNetworkProxy::HttpProxy, "127.0.0.1", 1080, "", ""},
        {"socks5h://u:p@10.0.0.1:1081", QNetworkProxy::Socks5Proxy, "10.0.0.1", 1081, "u", "p"},
    };
    for (const auto& c : cases) {
        const std::optional<QNetworkProxy> proxy = paneProxyFor(c.setting);
        ASSERT_TRUE(proxy.has_value()) << c.setting;
        EXPECT_EQ(proxy->type(), c.type) << c.setting;
        EXPECT_EQ(proxy->hostName().toStdString(), c.host) << c.setting;
        EXPECT_EQ(proxy->port(), c.port) << c.setting;
        EXPECT_EQ(proxy->user().toStdString(), c.user) << c.setting;
        EXPECT_EQ(proxy->password().toStdString(), c.password) << c.setting;
    }
    for (const char* unusable : {"", "ftp://proxy.lan:21", "http://:3128", "https://u:p@proxy.lan:443"}) {
        EXPECT_FALSE(paneProxyFor(unusable).has_value()) << unusable;
    }
}

} // namespace
} // namespace qiwu::platform
