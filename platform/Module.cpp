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
    const std::string folder = executable.parent_path().string();
    const std::string build = ADDROVEX_BUILD_DIR;
    if (!error && folder.compare(0, build.size() + 1, build + '/') == 0)
        return QStringLiteral(ADDROVEX_BUILD_MODULE_DIR);
    return PathFromBytes(QByteArray::fromStdString(folder + '/' + ADDROVEX_MODULE_RELATIVE_DIR));
}

Module::Module(const char* fileName, const char* entryName)
{
    const QString path = ModuleFolder() + QLatin1Char('/') + QLatin1String(fileName);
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
