#include "Platform/ImagePickerController.h"

#include "Platform/AlertView.h"
#include "Platform/Button.h"
#include "Platform/ImageView.h"
#include "Platform/Log.h"
#include "Platform/RunLoop.h"
#include "Platform/ScreenHost.h"
#include "Platform/Window.h"

#include <QApplication>
#include <QCamera>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImageReader>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

namespace platform {
namespace {

constexpr Size kScreen = ScreenHost::kScreenSize;
// Converting a camera frame costs a copy of its pixels: a preview of about
// fifteen frames a second is smooth enough to aim with.
constexpr qint64 kPreviewIntervalMs = 66;
// A camera that has sent nothing by then is taken as one that failed.
constexpr int kFirstFrameTimeoutMs = 10'000;

// The capture window with the camera's live picture. Everything here belongs
// to the main thread; frames the sink delivers elsewhere are queued to it
// through `context`.
struct CameraCapture {
    std::shared_ptr<Window> window;
    std::shared_ptr<ImageView> preview;
    std::vector<std::shared_ptr<Button>> buttons;
    std::unique_ptr<QObject> context;
    std::unique_ptr<QCamera> camera;
    std::unique_ptr<QVideoSink> sink;
    std::unique_ptr<QMediaCaptureSession> capture;
    QImage latest;
    QElapsedTimer sinceLastPreview;

    ~CameraCapture()
    {
        // Signals first, so nothing arrives while the rest goes.
        context.reset();
        if (capture) {
            capture->setVideoSink(nullptr);
            capture->setCamera(nullptr);
        }
        if (camera)
            camera->stop();
        capture.reset();
        sink.reset();
        camera.reset();
        // The window may live on a moment in a touch being delivered.
        for (const auto& button : buttons)
            button->setAction({});
        if (window) {
            window->setKeyHandler({});
            window->setHidden(true);
            if (ScreenHost* host = window->screenHost())
                host->removeWindow(window.get());
        }
    }
};

} // namespace

// Whatever the open picker needs: the file dialog, an alert about a refused
// file, or the capture window. Dropping it closes all of them.
struct PickerSession {
    QPointer<QFileDialog> dialog;
    std::unique_ptr<AlertView> alert;
    std::unique_ptr<CameraCapture> camera;
    // True while a file choice is out, so a chooser that answers twice is
    // heard once.
    bool awaitingChoice = false;

    ~PickerSession()
    {
        if (dialog) {
            dialog->disconnect();
            dialog->hide();
            // Later: this may run inside one of the dialog's own signals.
            dialog->deleteLater();
        }
    }
};

namespace {

QString imageFileFilter()
{
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    return QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' ')));
}

QString picturesFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QDir(pictures).exists())
        return pictures;
    return QDir::homePath();
}

} // namespace

std::shared_ptr<ImagePickerController> ImagePickerController::create()
{
    return std::shared_ptr<ImagePickerController>(new ImagePickerController);
}

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType type)
{
    switch (type) {
    case ImagePickerSourceType::PhotoLibrary: return true;
    case ImagePickerSourceType::Camera: return !QMediaDevices::videoInputs().isEmpty();
    }
    return false;
}

void ImagePickerController::present()
{
    if (m_presented) {
        log("ImagePickerController: already presented");
        return;
    }
    m_presented = true;
    auto session = std::make_shared<PickerSession>();
    m_session = session;
    if (m_sourceType == ImagePickerSourceType::Camera)
        startCamera(session);
    else
        chooseFile(session);
}

void ImagePickerController::dismiss()
{
    m_presented = false;
    // Moved out first: closing may call back into this object.
    std::shared_ptr<void> closing = std::move(m_session);
    m_session.reset();
}

bool ImagePickerController::isCurrent(const std::shared_ptr<PickerSession>& session) const
{
    return session && m_presented && m_session == session;
}

// -- The photo library --------------------------------------------------------

void ImagePickerController::chooseFile(const std::shared_ptr<PickerSession>& session)
{
    session->awaitingChoice = true;
    std::weak_ptr<ImagePickerController> weakSelf = weak_from_this();
    std::weak_ptr<PickerSession> weakSession = session;
    auto done = [weakSelf, weakSession](std::optional<std::string> path) {
        auto self = weakSelf.lock();
        auto current = weakSession.lock();
        if (!self || !current || !self->isCurrent(current) || !current->awaitingChoice)
            return;
        current->awaitingChoice = false;
        if (path)
            self->fileChosen(current, *path);
        else
            self->finishWithCancel();
    };
    if (m_fileChooser)
        m_fileChooser(std::move(done));
    else
        openFileDialog(session, std::move(done));
}

void ImagePickerController::openFileDialog(const std::shared_ptr<PickerSession>& session,
                                           std::function<void(std::optional<std::string>)> done)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        log("ImagePickerController: a file dialog needs a widget application; the choice is cancelled");
        done(std::nullopt);
        return;
    }
    if (!session->dialog) {
        auto* dialog = new QFileDialog(nullptr, QStringLiteral("Import a Photo"), picturesFolder(), imageFileFilter());
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setWindowModality(Qt::ApplicationModal);
        session->dialog = dialog;
    }
    // A dialog that comes back after a refused file keeps its folder; only
    // the answer it reports to changes.
    QFileDialog* dialog = session->dialog;
    dialog->disconnect(dialog, &QFileDialog::finished, nullptr, nullptr);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty())
            done(files.first().toStdString());
        else
            done(std::nullopt);
    });
    dialog->open();
}

void ImagePickerController::fileChosen(const std::shared_ptr<PickerSession>& session, const std::string& path)
{
    std::string error;
    std::shared_ptr<const Image> image = Image::load(path, &error);
    if (image) {
        finishWithImage(std::move(image));
        return;
    }
    log("ImagePickerController: refused %s", error.c_str());
    // The dialog comes back for another choice.
    alertThen(session, "This photo cannot be opened", error,
              [](ImagePickerController& self, const std::shared_ptr<PickerSession>& current) { self.chooseFile(current); });
}

// -- Closing ------------------------------------------------------------------

void ImagePickerController::finishWithImage(std::shared_ptr<const Image> image)
{
    dismiss();
    // The picker is closed before the delegate hears of it, on a later turn
    // of the main loop; the picker stays alive until then. The delegate is
    // the one of this choice, not whoever is set by the time it arrives.
    auto self = shared_from_this();
    runOnMainThread([self, weakDelegate = m_delegate, image = std::move(image)] {
        if (auto delegate = weakDelegate.lock())
            delegate->imagePickerDidFinishPickingImage(*self, image);
    });
}

void ImagePickerController::finishWithCancel()
{
    dismiss();
    auto self = shared_from_this();
    runOnMainThread([self, weakDelegate = m_delegate] {
        if (auto delegate = weakDelegate.lock())
            delegate->imagePickerDidCancel(*self);
    });
}

// -- The camera -----------------------------------------------------------------

void ImagePickerController::startCamera(const std::shared_ptr<PickerSession>& session)
{
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    if (inputs.isEmpty()) {
        cameraFailed(session, "No camera was found on this computer.");
        return;
    }

    auto capture = std::make_unique<CameraCapture>();
    CameraCapture* c = capture.get();
    std::weak_ptr<ImagePickerController> weakSelf = weak_from_this();
    std::weak_ptr<PickerSession> weakSession = session;
    auto withSelf = [weakSelf, weakSession](auto action) {
        return [weakSelf, weakSession, action] {
            auto self = weakSelf.lock();
            auto current = weakSession.lock();
            if (self && current && self->isCurrent(current))
                action(*self, current);
        };
    };

    // The window: the live picture above, the buttons below.
    c->window = std::make_shared<Window>(Rect{{0, 0}, kScreen});
    c->window->setWindowLevel(WindowLevel::Alert);
    c->window->setBackgroundColor(Color::black());
    c->preview = std::make_shared<ImageView>();
    c->preview->setFrame(Rect{{0, 0}, {kScreen.width, kScreen.height - 76}});
    c->window->addSubview(c->preview);
    auto cancel = std::make_shared<Button>(Rect{{16, kScreen.height - 60}, {136, 44}});
    cancel->setTitle("Cancel");
    cancel->setTint({0.32f, 0.33f, 0.36f, 1});
    auto shoot = std::make_shared<Button>(Rect{{168, kScreen.height - 60}, {136, 44}});
    shoot->setTitle("Capture");
    auto doCancel = withSelf([](ImagePickerController& self, const std::shared_ptr<PickerSession>&) {
        self.finishWithCancel();
    });
    auto doCapture = withSelf([](ImagePickerController& self, const std::shared_ptr<PickerSession>& current) {
        if (!current->camera || current->camera->latest.isNull()) {
            log("ImagePickerController: the camera has sent no picture yet");
            return;
        }
        self.finishWithImage(std::make_shared<const Image>(current->camera->latest));
    });
    cancel->setAction(doCancel);
    shoot->setAction(doCapture);
    c->buttons = {cancel, shoot};
    c->window->addSubview(cancel);
    c->window->addSubview(shoot);
    c->window->setKeyHandler([doCancel, doCapture](Key key) {
        if (key != Key::Escape && key != Key::Return)
            return true; // the camera's window keeps the keys while it is up
        // A copy: closing the window drops this handler while it runs.
        auto action = key == Key::Escape ? std::function<void()>(doCancel) : std::function<void()>(doCapture);
        action();
        return true;
    });

    // The camera, its frames into the sink, the sink's frames to the preview.
    c->context = std::make_unique<QObject>();
    c->camera = std::make_unique<QCamera>(QMediaDevices::defaultVideoInput());
    c->sink = std::make_unique<QVideoSink>();
    c->capture = std::make_unique<QMediaCaptureSession>();
    c->capture->setCamera(c->camera.get());
    c->capture->setVideoSink(c->sink.get());

    QObject::connect(c->sink.get(), &QVideoSink::videoFrameChanged, c->context.get(), [c](const QVideoFrame& frame) {
        if (c->sinceLastPreview.isValid() && c->sinceLastPreview.elapsed() < kPreviewIntervalMs)
            return;
        QImage picture = frame.toImage();
        if (picture.isNull())
            return;
        c->sinceLastPreview.start();
        c->latest = picture;
        c->preview->setImage(std::make_shared<const Image>(std::move(picture)));
    });
    auto fail = [weakSelf, weakSession](const std::string& reason) {
        auto self = weakSelf.lock();
        auto current = weakSession.lock();
        if (self && current && self->isCurrent(current))
            self->cameraFailed(current, reason);
    };
    QObject::connect(c->camera.get(), &QCamera::errorOccurred, c->context.get(),
                     [fail](QCamera::Error, const QString& message) {
                         fail("The camera stopped: " + message.toStdString());
                     });
    QTimer::singleShot(kFirstFrameTimeoutMs, c->context.get(), [c, fail] {
        if (c->latest.isNull())
            fail("The camera sent no picture.");
    });

    session->camera = std::move(capture);
    c->window->makeKeyAndVisible();
    c->camera->start();
}

void ImagePickerController::cameraFailed(const std::shared_ptr<PickerSession>& session, const std::string& reason)
{
    log("ImagePickerController: %s", reason.c_str());
    if (session->camera) {
        // This may run inside one of the camera's own signals: the window goes
        // now, the camera on a later turn of the loop.
        session->camera->window->setHidden(true);
        if (ScreenHost* host = session->camera->window->screenHost())
            host->removeWindow(session->camera->window.get());
        std::shared_ptr<CameraCapture> retired = std::move(session->camera);
        runOnMainThread([retired] {});
    }
    alertThen(session, "The camera cannot be used", reason,
              [](ImagePickerController& self, const std::shared_ptr<PickerSession>&) { self.finishWithCancel(); });
}

void ImagePickerController::alertThen(const std::shared_ptr<PickerSession>& session, const std::string& title,
                                      const std::string& message, AfterAlert next)
{
    std::weak_ptr<ImagePickerController> weakSelf = weak_from_this();
    std::weak_ptr<PickerSession> weakSession = session;
    session->alert = std::make_unique<AlertView>(title, message, "OK", [weakSelf, weakSession, next] {
        // On a later turn: the alert is still finishing its own dismissal.
        runOnMainThread([weakSelf, weakSession, next] {
            auto self = weakSelf.lock();
            auto current = weakSession.lock();
            if (self && current && self->isCurrent(current))
                next(*self, current);
        });
    });
    session->alert->show();
}

} // namespace platform
