#include "AgentApp.h"

BOOL CAgentApp::InitInstance() { return TRUE; }
int CAgentApp::ExitInstance() { return 0; }
