#pragma once

#include <QString>

// What the name commands (module 96) change: implemented by the RTC engine controller.
class NameController
{
public:
    virtual ~NameController() = default;

    // The peer's nick name and gender joined by a comma.
    virtual void setRemoteName(const QString &nameAndGender) = 0;
    virtual void sendLocalName() = 0;
};
