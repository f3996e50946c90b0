#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace extract {

class SeenAddresses;

/// The address pattern, applied to a whole word, case-sensitively.
extern const QString AddressPattern;

/// The text with every punctuation character that cannot stand in an address (and CR, LF) turned into a
/// space; the length stays the same.
QString BlankPunctuation(const QString& text);

/// The words of the text (split at CR LF, TAB, CR and space) that hold both "@" and ".", in text order.
QStringList SplitCandidates(const QString& text);

/// True when the whole word matches the address pattern with ECMAScript semantics.
bool IsValidEmail(const QString& word);

/// The address a candidate word stands for (one sentence-ending dot dropped), or nothing when it is none.
std::optional<QString> addressFromCandidate(const QString& candidate);

/// The lower-case form under which an address is remembered: only A to Z change.
QString addressKey(const QString& address);

/// Every valid address of the text in order of appearance, repeats included. Needs no run state, so it may
/// run on any thread; HarvestAddresses is this followed by the run's de-duplication.
QStringList validAddresses(const QString& text);

/// The valid addresses of the text whose lower-case form the run has not reported yet, in their first
/// spelling and order; each is added to seen. yield runs once per candidate word.
QStringList HarvestAddresses(const QString& text, SeenAddresses& seen, const std::function<void()>& yield = {});

/// The addresses of the list whose lower-case form is new to seen, adding them: the de-duplication step of
/// HarvestAddresses on its own.
QStringList takeUnseen(const QStringList& addresses, SeenAddresses& seen);

} // namespace extract
