/*
 * Launches exported files and folders through GIO, and lists and names the applications the
 * desktop knows. A stored desktop entry id decides which program opens a file; with no id stored,
 * the desktop's default for it is used. The launches run in pool tasks, so a failed one reaches
 * the caller as an exception in the returned future, and an id whose application is gone gives a
 * future that has failed already.
 */
#include "queue/outputapplication.h"
#include "data/serialexecutor.h"

#include "composer/platerror.h"

#include <QCollator>
#include <QFile>
#include <QPromise>
#include <QSettings>

#include <algorithm>
#include <memory>

// GLib's headers name struct members "signals", which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace OutputApplication {

namespace {

// A file name of the exported kind, only ever guessed from, never created.
const char probeName[] = "Zarvo.gcode.3mf";

// The null check serves open(): a shared_ptr calls its deleter even for a null pointer, which a
// unique_ptr does not.
struct ObjectReleaser {
    void operator()(gpointer object) const {
        if (object)
            g_object_unref(object);
    }
};
using AppInfo = std::unique_ptr<GAppInfo, ObjectReleaser>;
using FileHandle = std::unique_ptr<GFile, ObjectReleaser>;

// Needs no null check, because a unique_ptr skips the deleter when it holds nothing, as after a
// launch without an error.
struct ErrorReleaser {
    void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorReleaser>;

// Null for an empty id and for an entry GIO cannot load; callers take null to mean that the
// application is gone.
AppInfo installedApp(const QString& id) {
    if (id.isEmpty())
        return {};
    return AppInfo(G_APP_INFO(g_desktop_app_info_new(id.toUtf8().constData())));
}

QString displayName(GAppInfo* app) {
    return QString::fromUtf8(g_app_info_get_display_name(app));
}

// A future that has failed before it is returned, so a caller handles a missing application just
// like a launch that failed later.
QFuture<void> failed(const QString& message) {
    QPromise<void> promise;
    promise.start();
    promise.setException(PlateError(message));
    promise.finish();
    return promise.future();
}

// GIO takes a local path as bytes in the file system's encoding, hence encodeName; other locations
// go in as an encoded URI.
FileHandle fileFor(const QUrl& url) {
    if (url.isLocalFile())
        return FileHandle(g_file_new_for_path(QFile::encodeName(url.toLocalFile()).constData()));
    return FileHandle(g_file_new_for_uri(url.toEncoded().constData()));
}

} // namespace

QString settingKey() {
    return QStringLiteral("zarvoOpeningApp");
}

QString setting() {
    return QSettings().value(settingKey(), QString()).toString();
}

QString name(const QString& id) {
    if (!id.isEmpty()) {
        if (const AppInfo app = installedApp(id))
            return displayName(app.get());
        const QString suffix = QStringLiteral(".desktop");
        return id.endsWith(suffix) ? id.chopped(suffix.size()) : id;
    }
    // No data is passed, so the guess rests on the name alone and no such file need exist. The
    // returned string belongs to the caller and is freed below.
    gchar* type = g_content_type_guess(probeName, nullptr, 0, nullptr);
    const AppInfo app(g_app_info_get_default_for_type(type, FALSE));
    g_free(type);
    if (!app)
        return QStringLiteral("系统默认程序");
    return displayName(app.get()) + QStringLiteral("（系统默认）");
}

QFuture<void> open(const QUrl& file) {
    const QString id = setting();
    if (!id.isEmpty()) {
        // Shared, because the task holds the application by copy; the last copy to go releases it.
        std::shared_ptr<GAppInfo> app(installedApp(id).release(), ObjectReleaser());
        if (!app)
            return failed(QStringLiteral("所选应用已移走，请在换盘设置中重新选择。"));
        // Started off the main thread: an entry activated over D-Bus may
        // take a while to answer. The file goes to the program as one
        // argument, never through a shell.
        return runOnPool([app, file] {
            const FileHandle handle = fileFor(file);
            // A list of one node on the stack, enough for the length of the call; the handle above
            // keeps its file alive meanwhile.
            GList files{handle.get(), nullptr, nullptr};
            GError* raw = nullptr;
            if (!g_app_info_launch(app.get(), &files, nullptr, &raw)) {
                const Error error(raw);
                throw PlateError(error ? QString::fromUtf8(error->message)
                                       : QStringLiteral("无法打开成品，请在换盘设置中选择应用。"));
            }
        });
    }
    return runOnPool([file] {
        GError* raw = nullptr;
        const bool opened = g_app_info_launch_default_for_uri(file.toEncoded().constData(), nullptr, &raw);
        // Taken over before the result is checked, so the error is freed when the throw below
        // leaves the task too.
        const Error error(raw);
        if (!opened)
            throw PlateError(QStringLiteral("无法打开成品，请在换盘设置中选择应用。"));
    });
}

QFuture<void> openFolder(const QUrl& folder) {
    // Off the main thread for the same reason as a file: the application
    // may be activated over D-Bus.
    return runOnPool([folder] {
        GError* raw = nullptr;
        const bool opened = g_app_info_launch_default_for_uri(folder.toEncoded().constData(), nullptr, &raw);
        const Error error(raw);
        if (!opened)
            throw PlateError(error ? QString::fromUtf8(error->message) : QString());
    });
}

QList<Choice> installed() {
    QList<Choice> choices;
    GList* all = g_app_info_get_all();
    for (GList* item = all; item; item = item->next) {
        auto* app = static_cast<GAppInfo*>(item->data);
        const char* id = g_app_info_get_id(app);
        // An entry without an id could not be stored as a choice and found again, so it is left
        // out along with those hidden from menus.
        if (id && g_app_info_should_show(app))
            choices.append({QString::fromUtf8(id), displayName(app)});
    }
    // Frees the nodes and drops the reference each holds; the choices keep only copied strings.
    g_list_free_full(all, g_object_unref);
    QCollator collator;
    // Numbers in names compare by value, so "Slicer 2" comes before "Slicer 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(choices.begin(), choices.end(), [&collator](const Choice& left, const Choice& right) {
        return collator.compare(left.name, right.name) < 0;
    });
    return choices;
}

} // namespace OutputApplication
