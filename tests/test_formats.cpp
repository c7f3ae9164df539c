// Coordinate texts, the coordinate parser, Japan time, the grids' decimal formats and the coordinate key.
#include "db/Formats.h"

#include <QTest>

#include <limits>

// Registers CoordinateKind with Qt's metatype system, so that QTest::addColumn<CoordinateKind> and
// QFETCH can store and read it in the parseCoordinate table.
Q_DECLARE_METATYPE(CoordinateKind)

class TestFormats : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest pairs each test slot with the slot of the same name ending in _data. It runs the test
    // once per row that slot adds. A slot with no _data partner, such as
    // japanTimeIgnoresTheMachineZone or parsedTextsMatchTheGridTexts, runs once.
    void japanTime_data();
    void japanTime();
    void japanTimeIgnoresTheMachineZone();

    void degToDms_data();
    void degToDms();

    void toHalfWidth_data();
    void toHalfWidth();

    void parseCoordinate_data();
    void parseCoordinate();
    void parsedTextsMatchTheGridTexts();

    void formatFloat_data();
    void formatFloat();
    void decimalFormat_data();
    void decimalFormat();

    void coordinateKeyText_data();
    void coordinateKeyText();
};

// QDateTime::fromString with no zone gives a local-time value in the machine zone. A text that
// does not match the pattern gives an invalid QDateTime.
static QDateTime dt(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void TestFormats::japanTime_data()
{
    QTest::addColumn<QDateTime>("utc");
    QTest::addColumn<QDateTime>("jst");
    // Traced: 20:00 plus nine hours is 29:00, which is 05:00 on the next day.
    QTest::newRow("evening UTC is next morning") << dt("2018-07-10 20:00:00") << dt("2018-07-11 05:00:00");
    QTest::newRow("across a year") << dt("2018-12-31 15:00:00") << dt("2019-01-01 00:00:00");
    QTest::newRow("leap day") << dt("2020-02-28 18:30:15") << dt("2020-02-29 03:30:15");
}

void TestFormats::japanTime()
{
    QFETCH(QDateTime, utc);
    QFETCH(QDateTime, jst);
    // Wall-clock fields are compared as text, not as QDateTime values. QDateTime equality compares
    // instants, and dt builds both columns in the machine zone.
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    QCOMPARE(UtcToJst(utc).toString(format), jst.toString(format));
    QCOMPARE(JstToUtc(jst).toString(format), utc.toString(format));
    // 540 * 60 is 32400 seconds. UtcToJst must tag its result with a fixed +9 h offset, and
    // JstToUtc with offset 0, whatever the machine zone is.
    QCOMPARE(UtcToJst(utc).offsetFromUtc(), 540 * 60);
    QCOMPARE(JstToUtc(jst).offsetFromUtc(), 0);
}

// The rule is a fixed 540 minutes on the wall clock: in a machine zone with daylight saving (Berlin
// skips 02:00-03:00 on 2021-03-28) the fields must neither move by the switch nor fall into the gap.
void TestFormats::japanTimeIgnoresTheMachineZone()
{
    // The machine zone is switched only around the two conversions. TZ is put back before any
    // QCOMPARE can return early.
    const QByteArray savedZone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // Traced: 2021-03-27 18:30 plus 9 h is 2021-03-28 03:30. 2021-03-28 11:30 minus 9 h is 02:30,
    // which lies inside Berlin's skipped hour, so a conversion that went through local time would
    // move it.
    const QDateTime jst = UtcToJst(dt("2021-03-27 18:30:00"));
    const QDateTime utc = JstToUtc(dt("2021-03-28 11:30:00"));
    qputenv("TZ", savedZone);
    QCOMPARE(jst.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), QStringLiteral("2021-03-28 03:30:00"));
    QCOMPARE(utc.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), QStringLiteral("2021-03-28 02:30:00"));
    // An invalid input must stay invalid. It must not turn into some default date.
    QVERIFY(!UtcToJst(QDateTime()).isValid());
}

void TestFormats::degToDms_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<QString>("dms");
    QTest::addColumn<QString>("mark");
    // Traced: 0.6581 * 60 = 39.486 minutes, and 0.486 * 60 = 29.16 seconds. Degrees are
    // right-aligned in three characters. The kanji text pads single-digit seconds with a space,
    // while the mark text pads them with a zero.
    QTest::newRow("35.6581") << 35.6581 << QStringLiteral(" 35度39分29.16秒") << QStringLiteral(" 35ﾟ39'29.16\"");
    // Both texts are built from the magnitude alone, so the sign never shows up in them.
    QTest::newRow("negative drops the sign") << -35.6581 << QStringLiteral(" 35度39分29.16秒")
                                             << QStringLiteral(" 35ﾟ39'29.16\"");
    // At zero the kanji text still prints its fields, but the mark text is empty.
    QTest::newRow("zero") << 0.0 << QStringLiteral("  0度00分 0.00秒") << QString();
    // Three-digit degrees fill the field, so no leading space is left.
    QTest::newRow("three-digit degrees") << 139.5 << QStringLiteral("139度30分 0.00秒")
                                         << QStringLiteral("139ﾟ30'00.00\"");
    // Traced: 0.0026388888889 * 3600 = 9.5 seconds. It shows as " 9.50" in the kanji text and
    // "09.50" in the mark text.
    QTest::newRow("one-digit seconds") << 5.0026388888889 << QStringLiteral("  5度00分 9.50秒")
                                       << QStringLiteral("  5ﾟ00'09.50\"");
    // (35.65 - 35) * 60 is 38.99999..., so the seconds come to 59.99999...: they carry into the minutes.
    QTest::newRow("seconds rounding to 60 carry") << 35.65 << QStringLiteral(" 35度39分 0.00秒")
                                                  << QStringLiteral(" 35ﾟ39'00.00\"");
    // Traced: 0.9999999 * 60 = 59.999994 minutes, which leaves 59.99964 seconds. That rounds to
    // 60.00, carries into 60 minutes, and then into 36 degrees.
    QTest::newRow("carry into the degrees") << 35.9999999 << QStringLiteral(" 36度00分 0.00秒")
                                            << QStringLiteral(" 36ﾟ00'00.00\"");
    // NaN gives empty texts from both functions.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << QString() << QString();
}

void TestFormats::degToDms()
{
    QFETCH(double, degrees);
    QFETCH(QString, dms);
    QFETCH(QString, mark);
    QCOMPARE(DegToDms(degrees), dms);
    QCOMPARE(DegToDmsMark(degrees), mark);
}

void TestFormats::toHalfWidth_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("half");
    // Full-width digits and the full-width full stop map to their ASCII forms.
    QTest::newRow("digits and full stop") << QStringLiteral("３５．６５８１") << QStringLiteral("35.6581");
    // The ideographic space becomes an ASCII space. Full-width letters and punctuation map to
    // their ASCII counterparts.
    QTest::newRow("letters, marks, ideographic space")
        << QStringLiteral("Ｎ　ａｂｃＸＹＺ！＂＃＇～") << QStringLiteral("N abcXYZ!\"#'~");
    // Characters outside the full-width ASCII block and the ideographic space pass through
    // unchanged, including the full-width yen sign.
    QTest::newRow("kanji, katakana and ASCII unchanged")
        << QStringLiteral("３５度ｶﾀカナ 35°。￥") << QStringLiteral("35度ｶﾀカナ 35°。￥");
}

void TestFormats::toHalfWidth()
{
    QFETCH(QString, text);
    QFETCH(QString, half);
    QCOMPARE(ToHalfWidth(text), half);
}

void TestFormats::parseCoordinate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<CoordinateKind>("kind");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("dmsText");
    QTest::addColumn<QString>("markText");
    // Short aliases keep the rows readable.
    const auto Lat = CoordinateKind::Lat;
    const auto Lng = CoordinateKind::Lng;

    // ExifTool-style degrees-minutes-seconds text. For DMS input the mark text carries no
    // hemisphere letter.
    QTest::newRow("ExifTool text") << QStringLiteral("35 deg 39' 29.16\" N") << Lat << true << 35.6581
                                   << QStringLiteral(" 35度39分29.16秒") << QStringLiteral(" 35ﾟ39'29.16\"");
    QTest::newRow("full width with kanji marks") << QStringLiteral("３５度３９分２９．１６秒") << Lat << true << 35.6581
                                                 << QStringLiteral(" 35度39分29.16秒")
                                                 << QStringLiteral(" 35ﾟ39'29.16\"");
    // For DMS input the hemisphere letter does not set the sign: S still gives a positive value.
    QTest::newRow("southern text stays positive") << QStringLiteral("35 deg 39' 29.16\" S") << Lat << true << 35.6581
                                                  << QStringLiteral(" 35度39分29.16秒")
                                                  << QStringLiteral(" 35ﾟ39'29.16\"");
    // Seconds parsed from DMS input are zero-padded in the kanji text ("09.50"). DegToDms on the
    // same value would give " 9.50".
    QTest::newRow("seconds zero-padded") << QStringLiteral("5 deg 0' 9.5\" E") << Lng << true << 5.0026388888889
                                         << QStringLiteral("  5度00分09.50秒") << QStringLiteral("  5ﾟ00'09.50\"");
    QTest::newRow("degrees only") << QStringLiteral("35 deg") << Lat << true << 35.0
                                  << QStringLiteral(" 35度00分00.00秒") << QStringLiteral(" 35ﾟ00'00.00\"");
    // Decimal input gives the DegToDms kanji text unchanged. The mark text gets a hemisphere
    // prefix from the sign and kind: E here, and W, S or N in the rows below.
    QTest::newRow("decimal longitude") << QStringLiteral("139.5") << Lng << true << 139.5
                                       << QStringLiteral("139度30分 0.00秒") << QStringLiteral("E 139ﾟ30'00.00\"");
    QTest::newRow("decimal south") << QStringLiteral("-35.6581") << Lat << true << -35.6581
                                   << QStringLiteral(" 35度39分29.16秒") << QStringLiteral("S  35ﾟ39'29.16\"");
    QTest::newRow("decimal west") << QStringLiteral("-0.5") << Lng << true << -0.5
                                  << QStringLiteral("  0度30分 0.00秒") << QStringLiteral("W   0ﾟ30'00.00\"");
    // DegToDmsMark(0) is empty, so the mark text for zero latitude is just the "N " prefix.
    QTest::newRow("decimal zero") << QStringLiteral("0") << Lat << true << 0.0
                                  << QStringLiteral("  0度00分 0.00秒") << QStringLiteral("N ");
    // The latitude range includes its ends: -90 is accepted.
    QTest::newRow("latitude 90") << QStringLiteral("-90") << Lat << true << -90.0
                                 << QStringLiteral(" 90度00分 0.00秒") << QStringLiteral("S  90ﾟ00'00.00\"");

    const QString none;
    // The same text is accepted or rejected depending on the kind, because latitude and longitude
    // have different limits.
    QTest::newRow("95 is no latitude") << QStringLiteral("95") << Lat << false << 0.0 << none << none;
    QTest::newRow("95 is a longitude") << QStringLiteral("95") << Lng << true << 95.0
                                       << QStringLiteral(" 95度00分 0.00秒") << QStringLiteral("E  95ﾟ00'00.00\"");
    // Decimal longitudes of 180.9 and -180.9 are accepted, while 181 is rejected in the next rows.
    QTest::newRow("180.9 is a longitude") << QStringLiteral("180.9") << Lng << true << 180.9
                                          << QStringLiteral("180度54分 0.00秒") << QStringLiteral("E 180ﾟ54'00.00\"");
    QTest::newRow("-180.9 is a longitude") << QStringLiteral("-180.9") << Lng << true << -180.9
                                           << QStringLiteral("180度54分 0.00秒")
                                           << QStringLiteral("W 180ﾟ54'00.00\"");
    QTest::newRow("181 is no longitude") << QStringLiteral("181") << Lng << false << 0.0 << none << none;
    // DMS degrees are limited too: 91 is rejected for a latitude and 181 for a longitude, while
    // 180 W is accepted with a positive value.
    QTest::newRow("dms 91 degrees latitude") << QStringLiteral("91 deg 0' 0\"") << Lat << false << 0.0 << none << none;
    QTest::newRow("dms 181 degrees longitude") << QStringLiteral("181 deg 0' 0\"") << Lng << false << 0.0 << none
                                               << none;
    QTest::newRow("dms 180 degrees longitude") << QStringLiteral("180 deg 0' 0\" W") << Lng << true << 180.0
                                               << QStringLiteral("180度00分00.00秒")
                                               << QStringLiteral("180ﾟ00'00.00\"");
    // Minutes and seconds must each stay below 60. A value of exactly 60 is rejected, not carried.
    QTest::newRow("60 minutes") << QStringLiteral("35 deg 60' 0\" N") << Lat << false << 0.0 << none << none;
    QTest::newRow("60 seconds") << QStringLiteral("35 deg 59' 60.00\" N") << Lat << false << 0.0 << none << none;
    // The value keeps the exact 59.999 seconds. Only the texts round to 60.00 and carry into 36
    // degrees.
    QTest::newRow("59.999 seconds carry in the texts")
        << QStringLiteral("35 deg 59' 59.999\" N") << Lat << true << 35.0 + 59.0 / 60.0 + 59.999 / 3600.0
        << QStringLiteral(" 36度00分00.00秒") << QStringLiteral(" 36ﾟ00'00.00\"");
    // A decimal comma is rejected, so no locale-dependent parsing takes place.
    QTest::newRow("decimal comma is no decimal number") << QStringLiteral("35,6581") << Lat << false << 0.0 << none
                                                         << none;
    QTest::newRow("no digits") << QStringLiteral("deg ' \" N") << Lat << false << 0.0 << none << none;
    QTest::newRow("empty") << QString() << Lat << false << 0.0 << none << none;
    // A fourth number group is rejected unless its text is exactly "0". The row with "0.0" shows
    // that a text compare is used, not a numeric one.
    QTest::newRow("fourth group") << QStringLiteral("35 39 29.16 12") << Lat << false << 0.0 << none << none;
    QTest::newRow("fourth group 0") << QStringLiteral("35 39 29.16 0") << Lat << true << 35.6581
                                    << QStringLiteral(" 35度39分29.16秒") << QStringLiteral(" 35ﾟ39'29.16\"");
    QTest::newRow("fourth group 0.0") << QStringLiteral("35 39 29.16 0.0") << Lat << false << 0.0 << none << none;
    // A seconds group with two full stops is rejected as a whole. It is not parsed up to the first
    // valid prefix.
    QTest::newRow("seconds with two full stops") << QStringLiteral("35 deg 39' 29.1.6\" N") << Lat << false << 0.0
                                                 << none << none;
    // A degree group too long for the number range is rejected instead of overflowing.
    QTest::newRow("overlong degrees") << QStringLiteral("99999999999999999999999 deg") << Lng << false << 0.0 << none
                                      << none;
}

void TestFormats::parseCoordinate()
{
    QFETCH(QString, text);
    QFETCH(CoordinateKind, kind);
    QFETCH(bool, accepted);
    QFETCH(double, value);
    QFETCH(QString, dmsText);
    QFETCH(QString, markText);

    // Only acceptance is checked for rejected rows; their value and texts are not compared.
    const ParsedCoordinate parsed = ParseCoordinate(text, kind);
    QCOMPARE(parsed.accepted, accepted);
    if (!accepted)
        return;
    // A tolerance of 1e-12 allows for rounding in the minutes and seconds division. On failure the
    // value is printed to 17 significant digits.
    QVERIFY2(qAbs(parsed.value - value) < 1e-12, qPrintable(QString::number(parsed.value, 'g', 17)));
    QCOMPARE(parsed.dmsText, dmsText);
    QCOMPARE(parsed.markText, markText);
}

// The mark text the grids show for a decimal coordinate reads back as the same position.
void TestFormats::parsedTextsMatchTheGridTexts()
{
    // Each value goes out through DegToDmsMark and back through ParseCoordinate. Longitude limits
    // are used so that 89.9999999 is in range however the seconds round, and 35.65 exercises the
    // seconds carry.
    for (const double x : {35.6581, 139.7454, 0.0001, 89.9999999, 35.65}) {
        const ParsedCoordinate back = ParseCoordinate(DegToDmsMark(x), CoordinateKind::Lng);
        QVERIFY2(back.accepted, qPrintable(DegToDmsMark(x)));
        // 0.01 / 3600 degrees is one hundredth of a second, the last digit the mark text prints.
        QVERIFY(qAbs(back.value - x) < 0.01 / 3600.0);
    }
}

void TestFormats::formatFloat_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    // In these patterns '#' is a digit shown only when needed and '0' is a digit always shown. Six
    // fraction places always print here, but an integer part of zero is dropped.
    const QString six = QStringLiteral("#.#####0");
    QTest::newRow("6 places 35.5") << six << 35.5 << QStringLiteral("35.500000");
    QTest::newRow("6 places 0.5, no leading zero") << six << 0.5 << QStringLiteral(".500000");
    QTest::newRow("6 places rounds half up") << six << 139.1234565 << QStringLiteral("139.123457");
    QTest::newRow("6 places negative") << six << -35.6812345 << QStringLiteral("-35.681235");
    QTest::newRow("6 places zero") << six << 0.0 << QStringLiteral(".000000");
    // A value that rounds to zero prints without a minus sign.
    QTest::newRow("6 places tiny negative is no -0") << six << -0.0000001 << QStringLiteral(".000000");

    // With a bare "#" pattern, any value that rounds to zero gives an empty string.
    QTest::newRow("# zero is empty") << QStringLiteral("#") << 0.0 << QString();
    QTest::newRow("# rounds below half to empty") << QStringLiteral("#") << 0.49 << QString();
    // Ties round away from zero in both directions: 2.5 gives 3 and -2.5 gives -3.
    QTest::newRow("# half away from zero") << QStringLiteral("#") << 2.5 << QStringLiteral("3");
    QTest::newRow("# negative half away from zero") << QStringLiteral("#") << -2.5 << QStringLiteral("-3");
    QTest::newRow("# negative rounding to zero") << QStringLiteral("#") << -0.4 << QString();
    QTest::newRow("# carry to a new digit") << QStringLiteral("#") << 999.5 << QStringLiteral("1000");

    // Trailing '#' fraction digits drop their zeros, and the full stop goes too when nothing is
    // left after it.
    QTest::newRow("#.###### trims zeros") << QStringLiteral("#.######") << 35.5 << QStringLiteral("35.5");
    QTest::newRow("#.###### whole number has no point") << QStringLiteral("#.######") << 139.0 << QStringLiteral("139");
    QTest::newRow("#.###### zero is empty") << QStringLiteral("#.######") << 0.0 << QString();
    // The double nearest 2.675 lies just below it, yet the result is 2.68. Rounding follows the
    // value's decimal text, not its binary value.
    QTest::newRow("#.## rounds 2.675 like its decimal text") << QStringLiteral("#.##") << 2.675 << QStringLiteral("2.68");
    QTest::newRow("#.## 0.125") << QStringLiteral("#.##") << 0.125 << QStringLiteral(".13");
    QTest::newRow("#.## 0.004 is empty") << QStringLiteral("#.##") << 0.004 << QString();
    QTest::newRow("#.## 0.005 rounds up") << QStringLiteral("#.##") << 0.005 << QStringLiteral(".01");
    QTest::newRow("#.## 9.999 carries") << QStringLiteral("#.##") << 9.999 << QStringLiteral("10");
    // A trailing '0' forces the full stop and one digit even for zero.
    QTest::newRow("#.0 zero") << QStringLiteral("#.0") << 0.0 << QStringLiteral(".0");
    QTest::newRow("#.0 elevation") << QStringLiteral("#.0") << 1234.56 << QStringLiteral("1234.6");
    QTest::newRow("#.0 negative") << QStringLiteral("#.0") << -3.04 << QStringLiteral("-3.0");
    // A '0' before the full stop forces a leading zero in the integer part.
    QTest::newRow("##0.00 leading zero") << QStringLiteral("##0.00") << 0.5 << QStringLiteral("0.50");
    QTest::newRow("##0.00 -0.001 is zero") << QStringLiteral("##0.00") << -0.001 << QStringLiteral("0.00");
    QTest::newRow("##0.000 long integer part") << QStringLiteral("##0.000") << 12345.6789 << QStringLiteral("12345.679");
    QTest::newRow("00.00 seconds") << QStringLiteral("00.00") << 9.5 << QStringLiteral("09.50");
    // Large values print in full digits with no exponent.
    QTest::newRow("large value") << QStringLiteral("#.0") << 1.0e20 << QStringLiteral("100000000000000000000.0");
    QTest::newRow("not a number") << QStringLiteral("#.0") << std::numeric_limits<double>::quiet_NaN()
                                  << QStringLiteral("NAN");
}

void TestFormats::formatFloat()
{
    QFETCH(QString, pattern);
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(FormatFloat(pattern, value), text);
}

void TestFormats::decimalFormat_data()
{
    QTest::addColumn<int>("places");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // DecimalFormat builds "#" for 0 places and "#.0" for 1. For more places it writes "#.", then
    // places minus one '#', then a final '0'. The first column checks the pattern and the last
    // checks it through FormatFloat.
    QTest::newRow("0 places") << 0 << QStringLiteral("#") << 0.0 << QString();
    QTest::newRow("0 places 12.5") << 0 << QStringLiteral("#") << 12.5 << QStringLiteral("13");
    QTest::newRow("1 place") << 1 << QStringLiteral("#.0") << 12.0 << QStringLiteral("12.0");
    QTest::newRow("2 places") << 2 << QStringLiteral("#.#0") << 0.0 << QStringLiteral(".00");
    QTest::newRow("6 places") << 6 << QStringLiteral("#.#####0") << 35.5 << QStringLiteral("35.500000");
    // Traced: 35.68123456789012 rounds at the twelfth place to 35.681234567890. The final zero
    // stays because it falls on the forced '0' place.
    QTest::newRow("12 places") << 12 << QStringLiteral("#.###########0") << 35.68123456789012
                               << QStringLiteral("35.681234567890");
}

void TestFormats::decimalFormat()
{
    QFETCH(int, places);
    QFETCH(QString, pattern);
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(DecimalFormat(places), pattern);
    QCOMPARE(FormatFloat(DecimalFormat(places), value), text);
}

void TestFormats::coordinateKeyText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // The key text is the shortest decimal text of at most 15 significant digits, written without
    // an exponent.
    QTest::newRow("35.6581") << 35.6581 << QStringLiteral("35.6581");
    // A GPX attribute with trailing zeros parses to the same double, so it keys the same as
    // 35.6812.
    QTest::newRow("35.681200 from a GPX attribute") << QStringLiteral("35.681200").toDouble()
                                                    << QStringLiteral("35.6812");
    QTest::newRow("139.0") << 139.0 << QStringLiteral("139");
    QTest::newRow("15 significant digits") << 35.68123456789012 << QStringLiteral("35.6812345678901");
    QTest::newRow("negative") << -122.4194 << QStringLiteral("-122.4194");
    QTest::newRow("zero") << 0.0 << QStringLiteral("0");
    // Negative zero gives "0", so it shares its key with zero.
    QTest::newRow("negative zero") << -0.0 << QStringLiteral("0");
    QTest::newRow("small, no exponent") << 0.00001234 << QStringLiteral("0.00001234");
    // Values whose shortest text has more than 15 significant digits, or lies outside 1e-4..1e15.
    QTest::newRow("16 digits, a tie rounds up") << 135.0001220703125 << QStringLiteral("135.000122070313");
    // 0.1 + 0.2 is 0.30000000000000004, which needs 17 digits. Rounded to 15 it is 0.3.
    QTest::newRow("17 digits") << 0.1 + 0.2 << QStringLiteral("0.3");
    QTest::newRow("one third") << 1.0 / 3.0 << QStringLiteral("0.333333333333333");
    // -179.99999999999999 rounds at 15 digits to a whole -180.
    QTest::newRow("rounds to a whole degree") << -179.99999999999999 << QStringLiteral("-180");
    QTest::newRow("1e-5") << 1e-5 << QStringLiteral("0.00001");
    // Below 1e-4 the text stays in fixed notation and keeps 15 significant digits.
    QTest::newRow("tiny, 15 digits") << 1.2345678901234567e-7 << QStringLiteral("0.000000123456789012346");
    QTest::newRow("1.5e15") << 1.5e15 << QStringLiteral("1500000000000000");
    QTest::newRow("16 integer digits, no exponent") << 1234567890123456.0 << QStringLiteral("1234567890123456");
    // NaN and infinities give an empty key.
    QTest::newRow("not a number") << std::nan("") << QString();
    QTest::newRow("infinite") << -HUGE_VAL << QString();
}

void TestFormats::coordinateKeyText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(CoordinateKeyText(value), text);
    // The writers of many values append the same text as UTF-8.
    QByteArray appended("x");
    AppendCoordinateKeyText(appended, value);
    QCOMPARE(appended, "x" + text.toUtf8());
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication with no GUI. The .moc include is
// needed because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestFormats)
#include "test_formats.moc"
