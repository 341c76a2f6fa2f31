#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

// The child of `parent` of type T named `name`. The test program stops when
// there is none: a widget the tests reach by its name has gone, and every
// check after it would only say that again.
template <typename T>
T* requiredChild(const QObject& parent, const char* name)
{
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("%s has no child %s of the expected type", parent.metaObject()->className(), name);
    return found;
}
