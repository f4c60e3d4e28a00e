#include "window/news_module.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QPluginLoader>
#include <QStringList>
#include <cstdio>
#include <system_error>

// Exported by Qt GUI, declared in its private headers only; Qt's web engine itself declares it the same way.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace brightmoor::window {
namespace {

// The web engine's contexts share one global OpenGL context, which the engine's library makes itself
// while the application object is being built, when it is linked into the program. Loaded later from
// the module it finds none and crashes, so it is made here, just before the module comes: made at start,
// it loaded the OpenGL driver (llvmpipe under Xvfb) before the window could show, about a third of the
// launcher's time to its first frame.
void ShareOneOpenGLContext() {
    if (QOpenGLContext::globalShareContext())
        return;
    auto* shared = new QOpenGLContext(QCoreApplication::instance());
    shared->create();
    qt_gl_set_global_share_context(shared);
}

}  // namespace

std::vector<std::filesystem::path> NewsModuleCandidates(const std::filesystem::path& launcherFile) {
    return {launcherFile.parent_path() / BRIGHTMOOR_NEWS_MODULE_FILE,
            std::filesystem::path(BRIGHTMOOR_NEWS_MODULE_DIR) / BRIGHTMOOR_NEWS_MODULE_FILE};
}

NewsPanelFactory* LoadNewsPanelModule(const std::vector<std::filesystem::path>& candidates) {
    QStringList failures;
    for (const std::filesystem::path& candidate : candidates) {
        const QString name = QString::fromStdString(candidate.string());
        std::error_code error;
        if (!std::filesystem::is_regular_file(candidate, error)) {
            failures << name + QStringLiteral(": not found");
            continue;
        }
        ShareOneOpenGLContext();
        // The loader stays loaded for the rest of the process: the panel's code runs until the window
        // goes, and the web engine cannot be started a second time anyway.
        QPluginLoader loader(name);
        QObject* root = loader.instance();
        if (auto* factory = qobject_cast<NewsPanelFactory*>(root))
            return factory;
        failures << (root ? name + QStringLiteral(": not a news panel module of this launcher")
                          : loader.errorString());
    }
    // A message box would stop a player for what is only a missing extra; the log line is for the
    // operator.
    std::fprintf(stderr, "Brightmoor: no news panel, its module did not load (%s)\n",
                 qPrintable(failures.join(QStringLiteral("; "))));
    return nullptr;
}

}  // namespace brightmoor::window
