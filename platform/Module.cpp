#include "platform/Module.h"

#include "platform/PathBytes.h"

#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace platform {

QString ModuleFolder()
{
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::canonical("/proc/self/exe", error);
    if (error)
        return {};
    const std::filesystem::path folder = executable.parent_path();
    if ((folder.string() + '/').starts_with(ADDROVEX_BUILD_DIR "/"))
        return QStringLiteral(ADDROVEX_BUILD_MODULE_DIR);
    const std::filesystem::path installed = folder / ADDROVEX_MODULE_RELATIVE_DIR;
    return PathFromBytes(QByteArray::fromStdString(installed.lexically_normal().string()));
}

Module::Module(const char* fileName, const char* entryName)
{
    const QString folder = ModuleFolder();
    if (folder.isEmpty()) {
        // Never a relative path: that would load from the current folder.
        m_error = QStringLiteral("cannot load ") + QLatin1String(fileName) +
                  QStringLiteral(": the program's own folder cannot be found");
        return;
    }
    const QString path = folder + QLatin1Char('/') + QLatin1String(fileName);
    const QByteArray bytes = PathBytes(path);
    const auto failure = [&](const char* reason) {
        QString text = QString::fromLocal8Bit(reason ? reason : "unknown error");
        // The loader's own text starts with the path again.
        const QString named = QString::fromLocal8Bit(bytes) + QStringLiteral(": ");
        if (text.startsWith(named))
            text.remove(0, named.size());
        m_error = QStringLiteral("cannot load ") + PrintablePath(path) + QStringLiteral(": ") + text;
    };
    // Local binding: the library's own copies of shared code never stand in for the program's.
    void* handle = ::dlopen(bytes.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        failure(::dlerror());
        return;
    }
    using Entry = const void* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, entryName));
    if (!entry) {
        failure(::dlerror());
        ::dlclose(handle);
        return;
    }
    // Never closed: the table points into the library for the rest of the run.
    m_table = entry();
    if (!m_table)
        failure("the library gave no table");
}

} // namespace platform
