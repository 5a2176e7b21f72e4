#include "nywebenginebridge.h"

NyWebEngineBridge::NyWebEngineBridge(QObject *parent)
    : QObject(parent)
{ }

NyWebEngineBridge::~NyWebEngineBridge() = default;
