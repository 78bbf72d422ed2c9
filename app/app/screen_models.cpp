/*
 * Registers the settings, routing and FAQ view models as creatable QML types, fills the shared
 * ScreenEnv that those models read, and adds the asynchronous "appicon" image provider. Each icon
 * request percent-decodes its id into a path and makes a response that asks the bridge for PNG
 * bytes, decodes them, scales them and then signals finished.
 */
#include "screen_models.h"

#include "app/vpn_app.h"
#include "features/routing/app_routing_model.h"
#include "features/settings/delete_account_model.h"
#include "features/settings/faq_model.h"
#include "features/settings/mode_sheet_model.h"
#include "features/settings/referral_model.h"
#include "features/settings/screen_env.h"
#include "features/settings/settings_model.h"
#include "platform/desktop_bridge.h"
#include "ui/app_ui_context.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickAsyncImageProvider>
#include <QUrl>

namespace {
// An application's icon from the bridge's cache, fetched from the host on first request.
class AppIconResponse : public QQuickImageResponse {
 public:
  AppIconResponse(DesktopBridge* bridge, const QString& path, QSize requested) : _requested(requested) {
    if (!bridge || path.isEmpty()) {
      // The engine connects to finished only after requestImageResponse returns, so finishing is
      // queued; the image stays null and shows as empty.
      QMetaObject::invokeMethod(this, &QQuickImageResponse::finished, Qt::QueuedConnection);
      return;
    }
    QCoro::connect(bridge->appIcon(path), this, [this](const QByteArray& png) {
      if (!png.isEmpty()) _image = QImage::fromData(png);
      // Scaling keeps the aspect ratio inside the requested box: a 256x128 icon requested at 64x64
      // becomes 64x32.
      if (!_image.isNull() && _requested.isValid())
        _image = _image.scaled(_requested, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      emit finished();
    });
  }
  QQuickTextureFactory* textureFactory() const override {
    return QQuickTextureFactory::textureFactoryForImage(_image);
  }
  // No icon is no error: the row shows its generic glyph for an empty image.
  QString errorString() const override { return {}; }

 private:
  QSize _requested;
  QImage _image;
};

class AppIconProvider : public QQuickAsyncImageProvider {
 public:
  explicit AppIconProvider(DesktopBridge* bridge) : _bridge(bridge) {}
  QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override {
    return new AppIconResponse(_bridge, QUrl::fromPercentEncoding(id.toUtf8()), requestedSize);
  }

 private:
  DesktopBridge* _bridge;
};
}  // namespace

void ScreenModels::registerTypes() {
  qmlRegisterType<SettingsModel>("Kelvra.State", 1, 0, "SettingsModel");
  qmlRegisterType<ModeSheetModel>("Kelvra.State", 1, 0, "ModeSheetModel");
  qmlRegisterType<DeleteAccountModel>("Kelvra.State", 1, 0, "DeleteAccountModel");
  qmlRegisterType<ReferralModel>("Kelvra.State", 1, 0, "ReferralModel");
  qmlRegisterType<FaqModel>("Kelvra.State", 1, 0, "FaqModel");
  qmlRegisterType<AppRoutingModel>("Kelvra.State", 1, 0, "AppRoutingModel");
}

void ScreenModels::install(Registry* registry, DesktopBridge* bridge) {
  ScreenEnv& env = ScreenEnv::current();
  env.registry = registry;
  env.bridge = bridge;
  // The window is looked up each time a context is made, and VpnApp::window() gives null until
  // show() has run.
  env.uiContext = [] { return std::make_shared<AppUiContext>(VpnApp::instance()->window()); };
}

void ScreenModels::addImageProviders(QQmlEngine* engine, DesktopBridge* bridge) {
  engine->addImageProvider(QStringLiteral("appicon"), new AppIconProvider(bridge));
}
