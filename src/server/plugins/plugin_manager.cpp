/*
 * Opens shared objects, looks up their entry points by name and keeps the accepted ones as records
 * in load order. Both folder loaders go through TryLoadPlugin, which appends a record once the
 * plug-in's own Load has returned true; the Call functions and the destructor then walk that
 * vector. The constructor fills the tables before it publishes the object in g_plugins, through
 * which Plugins() and the service functions find it.
 */
#include "server/plugins/plugin_manager.h"

#include <dlfcn.h>

#include <algorithm>
#include <cassert>
#include <filesystem>
#include <system_error>

#include "server/console/settings.h"
#include "server/log.h"
#include "server/plugins/plugin_services.h"

namespace {

// Longer paths are not tried.
constexpr size_t kMaxPathLength = 255;

constexpr char kPluginSuffix[] = ".so";

PluginManager* g_plugins = nullptr;

// The entry point `name`, as a function of the type that its declaration in the public header has.
template <typename Function>
Function* Find(const SharedObject& handle, const char* name) {
  // dlsym gives null for a name that the object lacks, and the record keeps that null as the sign
  // of a missing entry point.
  return reinterpret_cast<Function*>(dlsym(handle.get(), name));
}

// Both "plugins" and "plugins/" give "plugins/". The '/' also makes dlopen take the result as a
// path instead of searching the library directories.
std::string FolderPrefix(std::string_view folder) {
  std::string prefix(folder);
  if (!prefix.ends_with('/')) prefix += '/';
  return prefix;
}

void LogHeader() {
  ServerLogText();
  ServerLogText("Server Plugins");
  ServerLogText("--------------");
}

void LogFailure(const PluginManager::LoadResult& result) {
  // Only the open's own error is worth showing: after it, the loader's text may be stale.
  if (result.openError.empty()) {
    ServerLogText("  Failed.");
  } else {
    ServerLog("  Failed (%s)", result.openError.c_str());
  }
}

// The blank-separated words of `list`; runs of blanks separate no empty words.
std::vector<std::string> Words(std::string_view list) {
  std::vector<std::string> words;
  while (!list.empty()) {
    const size_t start = list.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    list.remove_prefix(start);
    // For the last word find gives npos, which min turns into the rest of the list: "a  bc" yields
    // "a", then "bc".
    const size_t end = std::min(list.find(' '), list.size());
    words.emplace_back(list.substr(0, end));
    list.remove_prefix(end);
  }
  return words;
}

// Calls the entry point of each plug-in that has it, in load order. A plug-in may load or release a
// script from inside such a call, which then comes back here: the walk goes by index.
template <typename Function, typename... Arguments>
void CallEach(const std::vector<PluginRecord>& plugins, Function* PluginRecord::*entry,
              Arguments... arguments) {
  for (size_t index = 0; index < plugins.size(); ++index) {
    if (Function* function = plugins[index].*entry) function(arguments...);
  }
}

}  // namespace

// unique_ptr calls this for a non-null handle alone, so a failed dlopen closes nothing.
void SharedObjectCloser::operator()(void* handle) const { dlclose(handle); }

PluginManager::PluginManager() {
  assert(!g_plugins);
  FillPluginTables(tables_);
  g_plugins = this;
}

PluginManager::~PluginManager() {
  for (PluginRecord& plugin : plugins_) {
    // Unload has to run before the handle is closed, while the plug-in's code is still mapped.
    if (plugin.unload) plugin.unload();
    plugin.handle.reset();
  }
  plugins_.clear();
  // Cleared last, so that a service call made from inside an Unload still finds the manager.
  g_plugins = nullptr;
}

void PluginManager::LoadPlugins(std::string_view folder) {
  const std::string prefix = FolderPrefix(folder);
  LogHeader();

  for (const std::string& name : Words(Config().plugins)) {
    ServerLog(" Loading plugin: %s", name.c_str());
    const std::string path = prefix + name;
    // A path of 256 characters or more counts as a failure without an attempt. Its empty result
    // carries no openError, so the log says just "Failed."
    const LoadResult result = path.size() <= kMaxPathLength ? TryLoadPlugin(path) : LoadResult{};
    if (result.loaded) {
      ServerLogText("  Loaded.");
    } else {
      LogFailure(result);
    }
  }
  // The count covers all plug-ins that the manager holds, those of earlier loads included.
  ServerLog(" Loaded %d plugins.\n", GetPluginCount());
}

void PluginManager::LoadPluginsInDirectory(std::string_view folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  // A folder that cannot be opened ends the call before the header, so the log shows nothing of
  // it.
  if (error) return;

  std::vector<std::string> names;
  for (const std::filesystem::directory_entry& entry : entries) {
    std::string name = entry.path().filename().string();
    if (name.ends_with(kPluginSuffix)) names.push_back(std::move(name));
  }
  // The directory gives its entries in no fixed order; sorting makes the load order, and with it
  // the order of later calls, repeatable.
  std::sort(names.begin(), names.end());

  const std::string prefix = FolderPrefix(folder);
  LogHeader();
  for (const std::string& name : names) {
    ServerLog(" Loading plugin: %s", name.c_str());
    const LoadResult result = TryLoadPlugin(prefix + name);
    if (!result.loaded) LogFailure(result);
  }
  ServerLogText();
}

PluginManager::LoadResult PluginManager::TryLoadPlugin(const std::string& path) {
  PluginRecord plugin;
  plugin.handle.reset(dlopen(path.c_str(), RTLD_LAZY));
  if (!plugin.handle) {
    // dlerror clears its text as it returns it, so it is called once and the result kept.
    const char* reason = dlerror();
    return {.openError = reason ? reason : ""};
  }

  plugin.load = Find<PluginLoad>(plugin.handle, "Load");
  plugin.unload = Find<PluginUnload>(plugin.handle, "Unload");
  plugin.supports = Find<PluginSupports>(plugin.handle, "Supports");
  // Unload may be missing. On this and the later refusals the local record goes out of scope,
  // which closes the object.
  if (!plugin.load || !plugin.supports) {
    ServerLogText("  Plugin does not conform to architecture.");
    return {};
  }

  plugin.flags = plugin.supports();
  // Flags of 0x10220 mask to version 0x220, which equals the newest and passes; 0x221 would be
  // refused. Older versions pass too.
  if (const uint32_t version = plugin.flags & PluginVersionMask; version > PluginInterfaceVersion) {
    ServerLog("  Unsupported version - This plugin requires version %x.", version);
    return {};
  }
  if (plugin.flags & PluginSupportsScripts) {
    plugin.amxLoad = Find<PluginAmxLoad>(plugin.handle, "AmxLoad");
    plugin.amxUnload = Find<PluginAmxUnload>(plugin.handle, "AmxUnload");
  }
  if (plugin.flags & PluginSupportsTick) {
    plugin.processTick = Find<PluginProcessTick>(plugin.handle, "ProcessTick");
  }

  // The record joins the list after Load agrees, so GetPluginCount does not yet include a plug-in
  // whose Load is running, and one that declines is closed without its Unload.
  if (!plugin.load(Services())) return {};
  plugins_.push_back(std::move(plugin));
  return {.loaded = true, .openError = {}};
}

void PluginManager::CallAmxLoad(ScriptMachine* machine) {
  CallEach(plugins_, &PluginRecord::amxLoad, machine);
}

void PluginManager::CallAmxUnload(ScriptMachine* machine) {
  CallEach(plugins_, &PluginRecord::amxUnload, machine);
}

void PluginManager::CallProcessTick() { CallEach(plugins_, &PluginRecord::processTick); }

// The pointer leads into the vector: loading another plug-in can move the records and leave it
// dangling.
const PluginRecord* PluginManager::GetPlugin(int index) const {
  if (index < 0 || index >= GetPluginCount()) return nullptr;
  return &plugins_[index];
}

// Needs a living manager; code that may run without one asks PluginsExist first.
PluginManager& Plugins() {
  assert(g_plugins);
  return *g_plugins;
}

bool PluginsExist() { return g_plugins != nullptr; }
