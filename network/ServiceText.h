#pragma once

#include <QByteArray>
#include <QString>

// Text from the online service (a reply's body, a message, release notes) as
// the editor shows it: a short, printable excerpt that a box lays out at once
// and that fits on the screen, whatever the service sent.
//
// At most MaxCharacters characters over at most MaxLines lines; a run of more
// than MaxRunLength characters without a blank is broken onto a new line, so
// that no line is wider than the box. Control and format characters (direction
// marks among them) and bytes that are not UTF-8 become U+FFFD; a tab becomes
// a blank, and every character that ends a line (carriage return, line feed,
// vertical tab, form feed, next line, the line and paragraph separators) a
// line break, counted as one. A text that is cut ends with "…" and, on a line
// of its own, its whole size. Short, plain text comes back as it is.
namespace ServiceText {

constexpr int MaxCharacters = 300;
constexpr int MaxLines = 5;
constexpr int MaxRunLength = 50;

// A body read as UTF-8; when cut, "(risposta di <size> byte)" follows.
QString excerpt(const QByteArray& body);
// A text already read; when cut, "(testo di <size> caratteri)" follows.
QString excerpt(const QString& text);

// A text from the service as an entry of a list shows it (a name, or a label
// built from names): one line of at most MaxEntryCharacters characters,
// replaced as in an excerpt, where line breaks and tabs are blanks; a text
// that is cut ends with "…".
constexpr int MaxEntryCharacters = 120;
QString entry(const QString& text);

} // namespace ServiceText
