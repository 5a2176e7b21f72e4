#include "servicelog.h"

Q_LOGGING_CATEGORY(lcServices, "lessonservices", QtInfoMsg)
