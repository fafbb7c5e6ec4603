#include "platform/webpanes/OfflinePage.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace qiwu::platform {

namespace {

// The product's colours: the title strip's green and the pale green of the catalogue's header.
const char* const pageStyle = R"CSS(
#qiwu-offline, #qiwu-saved-copy {
  font-family: "WenQuanYi Zen Hei", "Microsoft YaHei", "PingFang SC", sans-serif;
  color: #1d6e4b; box-sizing: border-box;
}
#qiwu-offline {
  position: fixed; inset: 0; display: flex; flex-direction: column; align-items: center;
  justify-content: center; gap: 12px; padding: 8px; background: #ffffff; text-align: center;
}
#qiwu-offline .mark {
  width: 48px; height: 48px; border-radius: 24px; background: #e8f6ef; color: #2e9e6b;
  font-size: 30px; line-height: 48px; font-weight: bold;
}
#qiwu-offline h1 { margin: 0; font-size: 18px; font-weight: bold; }
#qiwu-offline p, #qiwu-saved-copy p { margin: 0; font-size: 13px; color: #5b7f6d; }
#qiwu-offline button, #qiwu-saved-copy button {
  border: 0; border-radius: 4px; background: #2e9e6b; color: #ffffff; font: inherit;
  font-size: 14px; padding: 6px 20px; cursor: pointer;
}
#qiwu-saved-copy {
  position: fixed; left: 0; right: 0; bottom: 0; z-index: 2147483647; display: flex;
  flex-wrap: wrap; align-items: center; gap: 4px 12px; padding: 6px 12px; background: #e8f6ef;
  border-top: 1px solid #2e9e6b; font-size: 13px;
}
body { padding-bottom: 48px; }
#qiwu-saved-copy span { flex: 1; }
#qiwu-saved-copy button { font-size: 13px; padding: 3px 14px; }
/* The narrow featured list and the advert strip keep only the notice and the button: the list in
   the part of it that its frame shows, the strip on one line. */
@media (max-width: 300px) {
  #qiwu-offline { right: 50px; padding: 0 8px 0 20px; }
  #qiwu-saved-copy { top: 9px; bottom: auto; left: 11px; right: 40px; border: 1px solid #2e9e6b; }
  body { padding-top: 64px; }
  #qiwu-offline .mark, #qiwu-offline p { display: none; }
  #qiwu-offline h1 { font-size: 13px; }
}
@media (max-height: 160px) {
  #qiwu-offline { flex-direction: row; gap: 16px; }
  #qiwu-offline .mark, #qiwu-offline p { display: none; }
  #qiwu-offline h1 { font-size: 14px; }
}
)CSS";

// The address as a script's string literal.
QString scriptString(const QUrl& address) {
    const QByteArray array =
        QJsonDocument(QJsonArray{address.toString(QUrl::FullyEncoded)}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Asks the address without showing anything; an answer other than a server error opens it. When the
// user asked, the note says how it went. The answer of another host is opaque, and counts.
QString retryScript(const QUrl& address) {
    return QStringLiteral(R"JS(<script>
var qiwuTarget = %1;
function qiwuRetry(byUser) {
  var note = document.getElementById('qiwu-note');
  if (byUser && note) note.textContent = '正在重新连接……';
  fetch(qiwuTarget, {mode: 'no-cors', cache: 'no-store'}).then(function (answer) {
    if (answer.type !== 'opaque' && answer.status >= 500) throw new Error('server');
    location.replace(qiwuTarget);
  }).catch(function () {
    if (byUser && note) note.textContent = '仍然无法连接，网络恢复后会自动打开';
  });
}
</script>)JS")
        .arg(scriptString(address));
}

QString styleElement() {
    return QStringLiteral("<style>") + QString::fromUtf8(pageStyle) + QStringLiteral("</style>");
}

} // namespace

QString offlineTitle(const QString& siteName) {
    return QStringLiteral("无法连接到") + siteName;
}

QString offlinePage(const QString& siteName, const QUrl& address) {
    return QStringLiteral(R"HTML(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>%1</title>%2%3</head>
<body style="margin: 0">
<div id="%4">
<div class="mark">!</div>
<h1>%1，请检查网络连接</h1>
<p id="qiwu-note">网络恢复后会自动打开，也可以点击下面的按钮立即重试</p>
<button id="qiwu-retry" type="button" onclick="qiwuRetry(true)">重新连接</button>
</div>
</body></html>
)HTML")
        .arg(offlineTitle(siteName), styleElement(), retryScript(address), QLatin1String(offlineNoticeId));
}

QString savedCopyPage(const QString& savedHtml, const QString& siteName, const QUrl& address) {
    // After the end of the document, so the copy keeps its own document type; a parser puts what
    // follows the end into the body. The strip lies at the bottom, where it hides the least.
    return savedHtml + styleElement() + retryScript(address) +
           QStringLiteral(R"HTML(<div id="%1"><span>%2，下面是上次打开时保存的内容。
<small id="qiwu-note">网络恢复后会自动刷新</small></span>
<button id="qiwu-retry" type="button" onclick="qiwuRetry(true)">重新连接</button></div>
)HTML")
               .arg(QLatin1String(savedCopyStripId), offlineTitle(siteName));
}

QString pageCopyScript() {
    // Style sheets of another host may not be read; those are left out.
    return QStringLiteral(R"JS((function () {
  var css = '';
  for (var i = 0; i < document.styleSheets.length; i++) {
    try {
      var rules = document.styleSheets[i].cssRules;
      for (var j = 0; j < rules.length; j++) css += rules[j].cssText + '\n';
    } catch (e) {}
  }
  var copy = document.documentElement.cloneNode(true);
  var links = copy.querySelectorAll('link[rel~="stylesheet"], script');
  for (var k = 0; k < links.length; k++) links[k].remove();
  var style = document.createElement('style');
  style.textContent = css;
  copy.querySelector('head') ? copy.querySelector('head').appendChild(style) : copy.appendChild(style);
  return '<!DOCTYPE html>\n' + copy.outerHTML;
})())JS");
}

} // namespace qiwu::platform
