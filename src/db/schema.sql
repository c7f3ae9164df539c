-- The shipped database file DataBase/Kartolin.Sqlite is generated from this file at build time.
-- Date-time columns hold text "yyyy-mm-dd hh:mm:ss" (what datetime() gives) so they sort in time order.

CREATE TABLE Exif (
  ID               INTEGER PRIMARY KEY AUTOINCREMENT,
  SourceFile       text(255),
  FileName         text(255),
  DateTimeOriginal timestamp,
  GpsDateTime      timestamp,
  GPSLatitude      float,
  GPSLongitude     float,
  GPSAltitude      float,
  GPSLatitudeS     text(20),
  GPSLongitudeS    text(20),
  ShootingPosition text(255)
);

CREATE TABLE Gpx (
  ID   INTEGER PRIMARY KEY AUTOINCREMENT,
  UTC  timestamp,
  JST  timestamp,
  Lat  float,
  Lon  float,
  Ele  float,
  Name text(60)
);

CREATE TABLE Inquiry (
  ID           INTEGER PRIMARY KEY AUTOINCREMENT,
  FileName     text(255),
  ExifID       integer,
  GpxID        integer,
  ExifDateTime timestamp,
  GpxJst       timestamp,
  BJST         timestamp,
  AJST         timestamp,
  BAInterval   integer,
  TimeLag      integer,
  ToBe         integer
);

CREATE TABLE RevGeoMetriHistory (
  ID        INTEGER PRIMARY KEY AUTOINCREMENT,
  Service   text(255),
  Lat       text(255),
  Lon       text(255),
  Position  text(255),
  Elevation text(255),
  InqTime   timestamp
);

CREATE TABLE Muni (
  ID           INTEGER PRIMARY KEY AUTOINCREMENT,
  MuniCD       text(6),
  PrefectureCD text(6),
  CityCD       text(6),
  Prefecture   text(40),
  City         text(40)
);

CREATE TABLE temp_Gpx (
  JST      timestamp,
  Lat      float,
  Lon      float,
  Ele      float,
  Distance float
);

CREATE TABLE temp_Gpx_Result (
  JST                timestamp,
  Lat                float,
  Lon                float,
  Ele                float,
  Distance           float,
  EleD               float,
  Interval           integer,
  ElapsedTime2       text(8),
  SlopeDistance      float,
  CumulDistance      float,
  CumulSlopeDistance float
);

-- Indexes serve the neighbour and look-up queries; they change no table.
CREATE INDEX Gpx_JST ON Gpx (JST);
CREATE INDEX Gpx_UTC ON Gpx (UTC);
CREATE INDEX Exif_DateTimeOriginal ON Exif (DateTimeOriginal, ID);
CREATE INDEX Inquiry_ExifID ON Inquiry (ExifID);
CREATE INDEX Inquiry_ExifDateTime ON Inquiry (ExifDateTime);
CREATE INDEX RevGeoMetriHistory_Key ON RevGeoMetriHistory (Service, Lat, Lon);
