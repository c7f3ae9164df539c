#pragma once
// Answers like the Japanese web services give them (elevation, the GSI reverse geocoder, muni.js, NARO and
// Yahoo), for the mock server of the tests and of the hand-started mock launcher.
//
// Inside a box around Japan (latitude 24 to 46, longitude 122 to 154) every service answers with data;
// outside it they give their no-data answers. A latitude of exactly 89 makes every service answer 500.
//
// Answers that are not the service's own, chosen per request by the latitude (MockGarbageLatitude): each
// service answers with status 200 and a body of that kind.

#include "MockHttpServer.h"

enum class MockGarbage {
    HtmlPage = 1,     // an HTML error page
    Empty,            // no body at all
    InvalidUtf8,      // the service's format with bytes that are no UTF-8
    NotANumber,       // elevation NaN
    Overflow,         // elevation 1e999
    Absurd,           // elevation 2000000
    Markup,           // a place name holding markup (GSI: a control character)
    EntityReference,  // a place name holding an entity reference that nothing declares
    LongName,         // a place name of 100,000 characters
    Endless,          // a body that never ends
    SlowDrip,         // a body that arrives one byte every 50 ms, for ever
};
// The latitude that selects the mode: 60 plus its number (61 for an HTML page, ...).
double MockGarbageLatitude(MockGarbage garbage);

// The elevation the mock gives a point inside the box: a number with one decimal made from the position.
QString MockElevation(double lat, double lon);

MockHttpServer::Reply ServiceMockReply(const MockHttpServer::Request &request);

// The muni.js the mock serves (a few real lines).
QByteArray MockMuniJs();
