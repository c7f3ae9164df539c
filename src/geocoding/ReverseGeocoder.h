#pragma once
// Place names from three reverse geocoders of Japan (GSI, NARO, Yahoo), cached in RevGeoMetriHistory per
// service and position. GetAdd asks the service chosen in the settings dialog.
//
// The answer parsers are pure functions over the answer bytes.

#include "base/WebServices.h"

#include <QByteArray>
#include <QString>

class TKartolinDB;

inline const QString GsiAddressServiceId = QStringLiteral("MapsGsiGo");
inline const QString NaroAddressServiceId = QStringLiteral("Naro");
inline const QString YahooAddressServiceId = QStringLiteral("Yahoo");

// ---- Answer parsers -----------------------------------------------------------------------------------

struct GsiAddressAnswer
{
    bool noMunicipality = false; // "{}", "[]" or no "results": nothing there (sea, outside Japan)
    QString muniCd;              // as answered
    QString district;            // lv01Nm, JSON escapes decoded; empty for "－" (no town name)
};
// The GSI reverse geocoder's JSON answer; field names are found without regard to case.
GsiAddressAnswer ParseGsiAddressAnswer(const QByteArray &body);

// NARO's XML answer: the first pname, mname, section and homenumber joined (a missing element counts as
// empty; the placeholder "（大字なし）" of section too).
QString ParseNaroAnswer(const QByteArray &body);

// Yahoo's XML answer: the text of the first Address element.
QString ParseYahooAnswer(const QByteArray &body);

// ---- Cache --------------------------------------------------------------------------------------------

// True when a row for the service and point exists, with *position set to its Position (possibly empty).
bool AddressQueryHistory(const TKartolinDB &db, const QString &service, const QString &lat, const QString &lon,
                         QString *position);

// The PrefCity of the Muni row with that code (compared as answered); empty when there is none.
QString MuniPrefCity(const TKartolinDB &db, const QString &muniCd);

// ---- Clients ------------------------------------------------------------------------------------------

struct AddressResult
{
    bool ok = true;         // false: the request failed (nothing cached)
    QString name;           // the place name, empty when there is none
    bool requested = false; // the service was asked
    QString error;
};

class ReverseGeocoder
{
public:
    enum Service { Gsi = 0, Naro = 1, Yahoo = 2 };

    ReverseGeocoder(const TKartolinDB &db, const WebServiceSettings &settings);

    // The place name of the position by the service of that index (the settings dialog's choice); any
    // other index gives empty text.
    AddressResult GetAdd(const QString &lat, const QString &lon, int service);

    AddressResult GsiReverseGeocode(const QString &lat, const QString &lon);
    AddressResult NaroReverseGeocode(const QString &lat, const QString &lon);
    AddressResult YahooReverseGeocode(const QString &lat, const QString &lon);

    HttpClient &http() { return m_http; }

private:
    const TKartolinDB &m_db;
    WebServiceSettings m_settings;
    HttpClient m_http;
};

// The settings dialog's choice of service from the user's settings file.
int ChosenGeocodingService();

// The place name of a position by the chosen service with the user's settings, cached; empty when there
// is none or the request failed. For the viewer's status bar and the photo CSV.
QString PlaceNameFor(const TKartolinDB &db, const QString &lat, const QString &lon);
