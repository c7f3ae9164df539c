#pragma once
// The main window as the viewer sees it: the current photo and track point of its grids, and moving them.

#include "viewer/ui/PhotoMapForm.h"

class TMainForm;

class MainViewerHost : public ViewerHost
{
public:
    explicit MainViewerHost(TMainForm &window) : m_window(window) {}

    int photoCount() const override;
    int trackPointCount() const override;
    std::optional<ViewerPhoto> currentPhoto() const override;
    bool selectPhotoByFileName(const QString &fileName) override;
    bool selectAdjacentPhoto(int step) override;
    std::optional<ViewerTrackPoint> currentTrackPoint() const override;
    void selectTrackPointByJst(const QString &jst) override;
    void selectTrackPointByLatLon(double lat, double lon) override;
    QString ensureMapPage(bool rebuild) override;
    void changeMarkers() override;
    std::optional<QString> placeName(const QString &lat, const QString &lon) override;

private:
    TMainForm &m_window;
};
