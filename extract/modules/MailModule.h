#pragma once

#include "reading/mail/MailFile.h"

// The mail reader as a library of its own (addrovex-mail.so), loaded on first use: a run over .msg files only
// never loads GMime and what it brings.
namespace mail {

/// The reader's entry points, as the library's entry function gives them: they read a file the engine opened.
struct ModuleTable
{
    std::string (*readEml)(int fd, const MessageSink& message, const ProblemSink& problem);
    std::string (*readMbox)(int fd,
                            const MessageSink& message,
                            const ProblemSink& problem,
                            const files::FilePart& part);
    std::string (*readEmlx)(int fd, const MessageSink& message, const ProblemSink& problem);
    void (*useScratchFile)(int fd);
};

inline constexpr char ModuleFile[] = "addrovex-mail.so";
/// Named with the table's version: a library built for another table is refused, not misread.
inline constexpr char ModuleEntry[] = "addrovex_mail_module_5";

} // namespace mail
