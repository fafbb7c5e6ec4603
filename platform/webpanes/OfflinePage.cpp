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

// The copy is built afresh in an inert document (no script runs, no image loads there) from an
// allow-list of elements and attributes; whatever is not on it goes, with its content where that
// content is code, markup of another kind or a frame. Addresses are kept only as http and https
// addresses resolved against the page (and small inline pictures for images), so a copy shown under the
// site's address has no script to run and no address of its own to lean on. Style comes from what
// the browser parsed (the style sheets' rules and the elements' style), written out again, with every
// url() checked the same way; "<" is escaped so no rule can close the style element. The browser's own
// parser reads the copy once more and the copy must come out of that unchanged (after at most one
// round of clean-up): whatever the parser would make of it differently is not saved. Style sheets of
// another host may not be read; those are left out.
const char* const copyScript = R"JS((function () {
  var html = 'http://www.w3.org/1999/xhtml';
  var page = location.href;
  var keptElements = {};
  ('a abbr address article aside b bdi bdo big blockquote body br button caption center cite code col ' +
   'colgroup dd del details dfn div dl dt em figcaption figure font footer h1 h2 h3 h4 h5 h6 header hr ' +
   'i img input ins kbd label legend li main mark meter nav nobr ol p pre progress q s samp section ' +
   'small span strike strong sub summary sup table tbody td tfoot th thead time tr tt u ul var wbr fieldset'
  ).split(' ').forEach(function (name) { keptElements[name] = true; });
  // Left out with all they hold; any other element gives way to its content.
  var droppedElements = {};
  ('script style noscript template iframe frame frameset object embed applet param base link meta svg ' +
   'math textarea select option optgroup datalist noembed noframes xmp plaintext audio video source ' +
   'track canvas portal map area title head'
  ).split(' ').forEach(function (name) { droppedElements[name] = true; });
  var keptAttributes = {};
  ('id name class title lang dir align valign width height hidden role colspan rowspan span headers ' +
   'scope alt border cellpadding cellspacing bgcolor color face size start reversed value for nowrap ' +
   'datetime open placeholder checked disabled readonly maxlength min max low high optimum'
  ).split(' ').forEach(function (name) { keptAttributes[name] = true; });

  function safeAddress(raw, base, pictures) {
    var text = raw.trim();
    if (pictures && /^data:image\/(png|gif|jpeg|jpg|webp|bmp);base64,[a-z0-9+\/=\s]*$/i.test(text))
      return text;
    var address;
    try { address = new URL(text, base); } catch (e) { return null; }
    if (address.protocol !== 'http:' && address.protocol !== 'https:') return null;
    // Written between double quotes in style: those and escapes are not needed by a real address.
    return /["\\\n]/.test(address.href) ? null : address.href;
  }

  var urlPattern = /url\(\s*(?:"([^"\\\n]*)"|'([^'\\\n]*)'|([^"'()\s\\]*))\s*\)/gi;
  // A property's value with its addresses made absolute; null when the value must go.
  function cssValue(value, base) {
    var lower = value.toLowerCase();
    // An escape could spell a function's name; only plain text such as a quotation mark's code stays.
    if (lower.indexOf('\\') >= 0 && lower.indexOf('(') >= 0) return null;
    if (/(image-set|image|expression|element|src|cross-fade|paint)\(/.test(lower)) return null;
    var expected = lower.split('url(').length - 1;
    var found = 0;
    var bad = false;
    var result = value.replace(urlPattern, function (all, doubleQuoted, singleQuoted, bare) {
      found++;
      var raw = doubleQuoted !== undefined ? doubleQuoted : singleQuoted !== undefined ? singleQuoted : bare;
      var address = safeAddress(raw, base, true);
      if (address === null) { bad = true; return all; }
      return 'url("' + address + '")';
    });
    return bad || found !== expected ? null : result;
  }

  function declarations(style, base) {
    var text = '';
    for (var i = 0; i < style.length; i++) {
      var name = style[i];
      var value = cssValue(style.getPropertyValue(name), base);
      if (value === null) continue;
      text += name + ': ' + value + (style.getPropertyPriority(name) ? ' !important' : '') + '; ';
    }
    return text;
  }

  function rulesText(rules, base, depth) {
    var text = '';
    for (var i = 0; i < rules.length; i++) text += ruleText(rules[i], base, depth);
    return text;
  }

  function ruleText(rule, base, depth) {
    if (depth > 8) return '';
    var body;
    switch (rule.type) {
    case CSSRule.STYLE_RULE:
      body = declarations(rule.style, base);
      return body ? rule.selectorText + ' { ' + body + '}\n' : '';
    case CSSRule.FONT_FACE_RULE:
      body = declarations(rule.style, base);
      return body ? '@font-face { ' + body + '}\n' : '';
    case CSSRule.MEDIA_RULE:
      return '@media ' + rule.media.mediaText + ' {\n' + rulesText(rule.cssRules, base, depth + 1) + '}\n';
    case CSSRule.SUPPORTS_RULE:
      return '@supports ' + rule.conditionText + ' {\n' + rulesText(rule.cssRules, base, depth + 1) + '}\n';
    case CSSRule.KEYFRAMES_RULE:
      body = '';
      for (var i = 0; i < rule.cssRules.length; i++)
        body += rule.cssRules[i].keyText + ' { ' + declarations(rule.cssRules[i].style, base) + '}\n';
      return '@keyframes ' + CSS.escape(rule.name) + ' {\n' + body + '}\n';
    case CSSRule.IMPORT_RULE:
      try {
        body = rulesText(rule.styleSheet.cssRules, rule.styleSheet.href || base, depth + 1);
      } catch (e) {
        return '';
      }
      return rule.media.mediaText ? '@media ' + rule.media.mediaText + ' {\n' + body + '}\n' : body;
    }
    return '';
  }

  function pageStyle() {
    var css = '';
    for (var i = 0; i < document.styleSheets.length; i++) {
      var sheet = document.styleSheets[i];
      try {
        css += rulesText(sheet.cssRules, sheet.href || page, 0);
      } catch (e) {}
    }
    return css.replace(/</g, '\\3c ');
  }

  function copyAttributes(from, to) {
    for (var i = 0; i < from.attributes.length; i++) {
      var attribute = from.attributes[i];
      var name = attribute.name;
      var value = attribute.value;
      if (attribute.namespaceURI !== null) continue;
      if (name === 'style') {
        value = declarations(from.style, page);
        if (value) to.setAttribute('style', value);
      } else if ((name === 'href' && to.localName === 'a') || (name === 'src' && to.localName === 'img')) {
        value = safeAddress(value, page, name === 'src');
        if (value !== null) to.setAttribute(name, value);
      } else if (name === 'type') {
        var type = value.toLowerCase();
        if ((to.localName === 'input' && type !== 'image') || to.localName === 'ol' || to.localName === 'li' ||
            (to.localName === 'button' && type === 'button'))
          to.setAttribute(name, value);
      } else if (keptAttributes[name] || /^(data|aria)-[a-z0-9_.\-]+$/.test(name)) {
        to.setAttribute(name, value);
      }
    }
  }

  function copyChildren(from, to, depth) {
    if (depth > 512) return;
    var copy = to.ownerDocument;
    for (var child = from.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === Node.TEXT_NODE) {
        to.appendChild(copy.createTextNode(child.data));
      } else if (child.nodeType === Node.ELEMENT_NODE && child.namespaceURI === html) {
        var name = child.localName;
        if (keptElements[name]) {
          var element = copy.createElement(name);
          copyAttributes(child, element);
          copyChildren(child, element, depth + 1);
          to.appendChild(element);
        } else if (!droppedElements[name]) {
          copyChildren(child, to, depth + 1);
        }
      }
    }
  }

  function cleanCopy(source, css) {
    var copy = document.implementation.createHTMLDocument('');
    copy.title = source.title;
    ['lang', 'dir'].forEach(function (name) {
      if (source.documentElement && source.documentElement.hasAttribute(name))
        copy.documentElement.setAttribute(name, source.documentElement.getAttribute(name));
    });
    var style = copy.createElement('style');
    style.textContent = css;
    copy.head.appendChild(style);
    if (source.body && source.body.localName === 'body') {
      copyAttributes(source.body, copy.body);
      copyChildren(source.body, copy.body, 0);
    }
    return '<!DOCTYPE html>\n' + copy.documentElement.outerHTML;
  }

  try {
    var css = pageStyle();
    var copy = cleanCopy(document, css);
    for (var round = 0; round < 2; round++) {
      var again = cleanCopy(new DOMParser().parseFromString(copy, 'text/html'), css);
      if (again === copy) return copy;
      copy = again;
    }
  } catch (e) {}
  return '';
})())JS";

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
    return QString::fromUtf8(copyScript);
}

} // namespace qiwu::platform
