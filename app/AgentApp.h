#pragma once
#include "WinTypes.h"

class CAgentApp {
public:
    BOOL InitInstance();
    int ExitInstance();
};
