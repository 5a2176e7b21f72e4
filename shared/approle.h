#pragma once

#include <QString>

// The edition a program serves, as its command line named it ("teacher",
// "student", or empty when not given). The updater's application object
// provides it; windows such as the title bar read it to pick their colours.
class AppRole
{
public:
    virtual ~AppRole() = default;
    virtual QString role() const = 0;
};

// Installs the program's role source (nullptr removes it); it must outlive its
// installation. Without one the role reads as empty, which is what the client
// wants: it always shows the student colours.
void installAppRole(const AppRole *source);
QString currentAppRole();
