#include "viewer/MapPageReading.h"

#include "base/KartolinFunc.h"

#include <QUrl>

#include <cmath>

namespace {

const QString CRLF = QStringLiteral("\r\n");

// The 1-based search position just after `marker`'s first occurrence (TextBetween counts from 1); 0 when
// the marker is missing, which makes TextBetween find nothing.
int positionOf(const QString &text, const QString &marker)
{
    const qsizetype at = text.indexOf(marker, 0, Qt::CaseInsensitive);
    return at < 0 ? 0 : int(at) + 1;
}

} // namespace

MapInfo ParseMapInfo(const QString &innerHtml)
{
    MapInfo info;
    if (innerHtml.isEmpty())
        return info;

    const QString centreMarker = QStringLiteral(">センターの緯度＝ ");
    info.centerLat = TextBetween(innerHtml, centreMarker, QStringLiteral(" 経度＝ "));
    info.centerLon = TextBetween(innerHtml, QStringLiteral("経度＝ "), QStringLiteral("</div>"),
                                 positionOf(innerHtml, centreMarker));

    const QString clickMarker = QStringLiteral(">緯度＝ ");
    info.clickLat = TextBetween(innerHtml, clickMarker, QStringLiteral("（"));
    info.clickLon = TextBetween(innerHtml, QStringLiteral("<br>経度＝ "), QStringLiteral("（"),
                                positionOf(innerHtml, clickMarker));
    // The elevation read-out is searched from 20 characters after the first "<br>標高＝ ": a page whose
    // first one is a caption carries the value in the next. A page with a single read-out has its value
    // in the first.
    const QString eleMarker = QStringLiteral("<br>標高＝ ");
    const int firstEle = positionOf(innerHtml, eleMarker);
    if (firstEle > 0) {
        info.clickEle = TextBetween(innerHtml, eleMarker, QStringLiteral(" m"), firstEle + 20);
        if (info.clickEle.isEmpty() && innerHtml.indexOf(eleMarker, firstEle + 19, Qt::CaseInsensitive) < 0)
            info.clickEle = TextBetween(innerHtml, eleMarker, QStringLiteral(" m"), firstEle);
    }

    // Layers: after the base layer's entry, each overlay entry that exists adds its layer name when a
    // checked selector stands between the previous entry and this one.
    info.layers = QStringLiteral("std");
    const QString checked = QStringLiteral("class=leaflet-control-layers-selector CHECKED");
    const QString base = QStringLiteral("地理院タイル（標準地図）</SPAN>");
    qsizetype from = innerHtml.indexOf(base, 0, Qt::CaseInsensitive);
    if (from >= 0) {
        from += base.size();
        static const std::pair<const char16_t *, const char *> entries[] = {
            {u"撮影ポイント</span>", ", exifLayer"},
            {u"Gpxポイント</span>", ", gpx_pLayer"},
            {u"Gpxライン</span>", ", gpx_lLayer"},
            {u"GpxNameポイント</span>", ", gpx_npLayer"},
        };
        for (const auto &[entry, layer] : entries) {
            const QString e = QString::fromUtf16(entry);
            const qsizetype at = innerHtml.indexOf(e, from, Qt::CaseInsensitive);
            if (at < 0)
                continue;
            const qsizetype c = innerHtml.indexOf(checked, from, Qt::CaseInsensitive);
            if (c >= 0 && c < at)
                info.layers += QLatin1String(layer);
            from = at + e.size();
        }
    }
    return info;
}

QString ClickedPhotoFileName(const QString &innerHtml)
{
    // The name stands in the page as HTML text: its special characters are entities.
    QString name = TextBetween(innerHtml, QStringLiteral("px;>filename："), QStringLiteral("<br>point："));
    name.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&#39;"), QStringLiteral("'"))
        .replace(QStringLiteral("&nbsp;"), QStringLiteral("\u00a0"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return name;
}

QString DecodeScriptResult(const QString &json)
{
    if (json.isEmpty() || json == QLatin1String("null"))
        return {};
    QString text = QUrl::fromPercentEncoding(json.toUtf8());
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))) {
        text = text.mid(1, text.size() - 2);
        text.replace(QStringLiteral("\"\""), QStringLiteral("\""));
        text.remove(QLatin1Char('\''));
    }
    return text;
}

PageReadout ParsePageReadout(const QString &decodedAnswer)
{
    PageReadout r;
    const qsizetype bar = decodedAnswer.indexOf(QLatin1Char('|'));
    if (bar <= 0)
        return r;
    bool ok = false;
    const int change = decodedAnswer.left(bar).toInt(&ok);
    if (!ok)
        return r;
    r.valid = true;
    r.change = change;
    r.html = decodedAnswer.mid(bar + 1);
    return r;
}

QString PageReadoutScript(int seenChange)
{
    // The map's own panes (tiles, markers, track points, the line) are left out; the controls, pop-ups
    // and anything the page shows beside the map are kept. A check box's `checked` state is not an
    // attribute in the HTML text, so it is written into the text as the read-out expects it.
    return QStringLiteral(R"JS((function (seen) {
  var change = (typeof kartolinChange === 'number') ? kartolinChange : -1;
  if (change >= 0 && change === seen) return change + '|';
  var selector = 'leaflet-control-layers-selector';
  var parts = [];
  var container = (typeof map !== 'undefined' && map && map.getContainer) ? map.getContainer() : null;
  function keep(el) {
    if (container && el.contains(container)) {
      if (el !== container) {
        for (var i = 0; i < el.children.length; ++i) keep(el.children[i]);
        return;
      }
      var inner = el.querySelectorAll('.leaflet-control-container, .leaflet-popup-pane');
      for (var j = 0; j < inner.length; ++j) parts.push(inner[j].outerHTML);
      return;
    }
    parts.push(el.outerHTML);
  }
  for (var k = 0; k < document.body.children.length; ++k) {
    var child = document.body.children[k];
    if (child.tagName !== 'SCRIPT') keep(child);
  }
  var html = parts.join('\n');
  var boxes = document.getElementsByClassName(selector);
  var n = 0;
  html = html.replace(/<input([^>]*?)class="leaflet-control-layers-selector"([^>]*)>/g, function (m, a, b) {
    var box = boxes[n++];
    return '<input' + a + 'class=leaflet-control-layers-selector' + (box && box.checked ? ' CHECKED' : '') + b.replace(/ checked(="[^"]*")?/g, '') + '>';
  });
  // Attribute values are written unquoted, as the read-out texts name them ("style=width:300px;>filename：").
  html = html.replace(/="([^"<>]*)"/g, '=$1');
  return change + '|' + encodeURI(html);
})(%1))JS").arg(seenChange);
}

// Coordinates go into script text only as plain finite numbers.
static bool isCoordinateNumber(const QString &text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && std::isfinite(v);
}

QString SetMarkerScript(const QString &lat, const QString &lon)
{
    if (!isCoordinateNumber(lat) || !isCoordinateNumber(lon))
        return DeleteMarkerScript();
    return QStringLiteral("//マップ上からマーカーを削除するのと") + CRLF + QStringLiteral("map.removeLayer(marker);") + CRLF
           + QStringLiteral("//マーカー自体をnullにしておく") + CRLF + QStringLiteral("marker = null;") + CRLF
           + QStringLiteral("var marker = L.marker([") + lat + QStringLiteral(", ") + lon + QStringLiteral("]).addTo(map);");
}

QString DeleteMarkerScript()
{
    return QStringLiteral("//マップ上からマーカーを削除するのと") + CRLF + QStringLiteral("map.removeLayer(marker);");
}

QString ClosePopupScript() { return QStringLiteral("map.closePopup();"); }

QString SetMapCenterScript(const QString &lat, const QString &lon)
{
    if (!isCoordinateNumber(lat) || !isCoordinateNumber(lon))
        return {};
    return QStringLiteral("map.setView(") + QStringLiteral("[") + lat + QStringLiteral(" ,") + lon + QStringLiteral("]")
           + QStringLiteral(");");
}

ClickWriteQuestion ClickWriteQuestionFor(const MapInfo &info)
{
    bool number = false;
    info.clickEle.trimmed().toDouble(&number);
    ClickWriteQuestion q;
    if (number) {
        q.elevation = info.clickEle.trimmed();
        q.text = QStringLiteral("この写真のGPS情報を") + CRLF;
    } else {
        q.elevation = QStringLiteral("0");
        q.text = QStringLiteral("××標高が確認できません") + CRLF + QStringLiteral("  標高を0 m で登録します。") + CRLF + CRLF;
    }
    q.text += QStringLiteral("  緯度:") + info.clickLat + CRLF + QStringLiteral("  経度:") + info.clickLon + CRLF
              + QStringLiteral("  標高:") + q.elevation + CRLF + QStringLiteral("に更新してよろしいですか");
    return q;
}
