#pragma once
// What the browser reads from the machine hive, each time it is asked (the
// browser opens no application key holders and never writes a hive).
#include <QString>

class CWmlMachineSettings {
public:
    // "CA File" under the agent's machine "Settings" key, where the agent
    // reads it: the PEM authorities trusted for https instead of the
    // system's; empty when not set.
    static QString CaFile();
    // "Home Page" beside the browser's registration (the machine key
    // "SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\Tavelo.exe"):
    // the page a start without a document opens; empty when not set.
    static QString HomePage();
};
