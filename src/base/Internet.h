#pragma once
// Downloads and the internet check. They are kept apart from the other small helpers so that programs
// that never go online (kartolin-cli's offline verbs) do not load the network libraries.

#include <QString>
#include <QUrl>

// ---- Network ------------------------------------------------------------------------------------------
// Downloads the address into the file and waits (a local event loop keeps the window painting). Creates
// the file's folders; redirects are followed, TLS certificates verified. The file is replaced atomically
// and only when the whole answer arrived with a 2xx status; any error gives false and leaves an existing
// file as it was.
bool DownloadUrlToFile(const QUrl &url, const QString &file);

// Sends a HEAD request to the probe address and waits; true only when it answers with status 200
// (a redirect counts as no answer). Any error gives false.
bool InternetAvailable(const QUrl &probeUrl);
// The same with the probe address of the settings file ([Network] InternetProbeUrl).
bool InternetAvailable();
