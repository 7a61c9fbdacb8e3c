#pragma once
// The XDG base directories the agent writes to, with the fallbacks the
// base-directory rules prescribe. Both are read from the environment on every
// call, so tests can point a process at fresh directories.
#include <QString>

// $XDG_CONFIG_HOME when it is an absolute path (a relative one is invalid by
// the rules and ignored), else ~/.config.
QString XdgConfigHome();

// $XDG_STATE_HOME when it is an absolute path, else ~/.local/state.
QString XdgStateHome();

// $XDG_CACHE_HOME when it is an absolute path, else ~/.cache.
QString XdgCacheHome();

// $XDG_RUNTIME_DIR when it names, by an absolute path, a real directory (not
// a symbolic link) owned by this user and closed to group and others; else the
// system temp path. Never ends with '/' (unless it is "/").
QString XdgRuntimeDir();
