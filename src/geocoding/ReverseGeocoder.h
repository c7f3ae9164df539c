#pragma once
// Place names from three reverse geocoders of Japan (GSI, NARO, Yahoo), cached in RevGeoMetriHistory per
// service and position. GetAdd asks the service chosen in the settings dialog.
//
// The answer parsers are pure functions over the answer bytes.

#include "base/WebServices.h"

#include <QByteArray>
#include <QString>

#include <functional>

class TKartolinDB;

inline const QString GsiAddressServiceId = QStringLiteral("MapsGsiGo");
inline const QString NaroAddressServiceId = QStringLiteral("Naro");
inline const QString YahooAddressServiceId = QStringLiteral("Yahoo");

// ---- Answer parsers -----------------------------------------------------------------------------------
// A body that is not the service's own answer (not UTF-8, not its format, markup or unresolved entity
// references where a name stands, a name with control characters or longer than any real one) is not
// valid: the request counts as failed and nothing is cached.

// The longest place name that is stored or shown; real addresses are far shorter.
inline constexpr qsizetype MaxPlaceNameLength = 256;

// A place name fit to be stored and shown: not longer than MaxPlaceNameLength, no control characters.
// Otherwise false, with *problem saying why.
bool IsAcceptablePlaceName(const QString &name, QString *problem = nullptr);

struct GsiAddressAnswer
{
    bool valid = false;          // the service's own answer
    bool noMunicipality = false; // "{}", "[]" or no "results": nothing there (sea, outside Japan)
    QString muniCd;              // as answered (digits)
    QString district;            // lv01Nm, JSON escapes decoded; empty for "－" (no town name)
    QString problem;             // why the body is no answer (when not valid)
};
// The GSI reverse geocoder's JSON answer; field names are found without regard to case.
GsiAddressAnswer ParseGsiAddressAnswer(const QByteArray &body);

struct PlaceNameAnswer
{
    bool valid = false; // the service's own answer
    QString name;       // empty when the answer holds none
    QString problem;    // why the body is no answer (when not valid)
};

// NARO's XML answer: the first pname, mname, section and homenumber joined (a missing element counts as
// empty; the placeholder "（大字なし）" of section too).
PlaceNameAnswer ParseNaroAnswer(const QByteArray &body);

// Yahoo's XML answer: the text of the first Address element.
PlaceNameAnswer ParseYahooAnswer(const QByteArray &body);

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

    ReverseGeocoder(TKartolinDB &db, const WebServiceSettings &settings);

    // The place name of the position by the service of that index (the settings dialog's choice); any
    // other index gives empty text.
    AddressResult GetAdd(const QString &lat, const QString &lon, int service);

    AddressResult GsiReverseGeocode(const QString &lat, const QString &lon);
    AddressResult NaroReverseGeocode(const QString &lat, const QString &lon);
    AddressResult YahooReverseGeocode(const QString &lat, const QString &lon);

    // When a GSI answer names a municipality while the Muni table is empty (a fresh install), the table
    // is rebuilt from muni.js first, once per geocoder. Without a fill of its own the geocoder rebuilds
    // it and tells the outcome through the prompt; the window gives its command with the overlay.
    void setMuniFill(std::function<void()> fill) { m_muniFill = std::move(fill); }
    bool muniFillTried() const { return m_muniFillTried; }
    void setMuniFillTried(bool tried) { m_muniFillTried = tried; }

    HttpClient &http() { return m_http; }

private:
    void fillEmptyMuniTable();

    TKartolinDB &m_db;
    WebServiceSettings m_settings;
    HttpClient m_http;
    std::function<void()> m_muniFill;
    bool m_muniFillTried = false;
};

// The settings dialog's choice of service from the user's settings file.
int ChosenGeocodingService();

// The place name of a position by the chosen service with the user's settings, cached; an empty name when
// there is none, ok == false with the error when the request failed. For the viewer's status bar and the
// photo CSV. `muniFill` rebuilds an empty Muni table as the caller shows it (see setMuniFill); the table
// is tried once per run of the program.
AddressResult PlaceNameFor(TKartolinDB &db, const QString &lat, const QString &lon,
                           const std::function<void()> &muniFill = {});
