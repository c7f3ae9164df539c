#pragma once
// Answers like the Japanese web services give them (elevation, the GSI reverse geocoder, muni.js, NARO and
// Yahoo), for the mock server of the tests and of the hand-started mock launcher.
//
// Inside a box around Japan (latitude 24 to 46, longitude 122 to 154) every service answers with data;
// outside it they give their no-data answers. A latitude of exactly 89 makes every service answer 500.

#include "MockHttpServer.h"

// The elevation the mock gives a point inside the box: a number with one decimal made from the position.
QString MockElevation(double lat, double lon);

MockHttpServer::Reply ServiceMockReply(const MockHttpServer::Request &request);

// The muni.js the mock serves (a few real lines).
QByteArray MockMuniJs();
