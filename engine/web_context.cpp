#include "engine/web_context.h"

#include <cstdio>
#include <cstdlib>

#include "engine/cookie_policy.h"

namespace vitrel {

namespace {

WebEngineProcessSettings g_processSettings;
bool g_processConfigured = false;

// The engine's own defaults never end a process and look only every 30 s, while a runaway page
// can grow by 600 MiB a second. With a kill threshold each process ends itself once it has
// reached the limit and a collection could not bring it back below; below the limit it frees
// caches from half of it on and collects harder from three quarters on, later than the engine's
// thirds, so an ordinary heavy page is not made to give back memory at every look.
//
// Each of those looks reads the process's whole /proc/self/smaps, about 10 ms of CPU in a web
// process with a page: once a second that is 1 % of a core for each process of an idle page.
// The prompt end of a runaway page is the memory watch's (memory_watch.h), which looks every
// 100 ms at a few numbers; the engine's own look only needs to come now and then.
constexpr double kPollSeconds = 10.0;
constexpr double kConservativeThreshold = 0.5;
constexpr double kStrictThreshold = 0.75;
constexpr double kKillThreshold = 1.0;

// A new settings object, with the program's thresholds.
WebKitMemoryPressureSettings* newMemoryPressureSettings(std::uint32_t limitMiB) {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, limitMiB);
  // The conservative threshold must stay below the strict one, whose default is 0.5.
  webkit_memory_pressure_settings_set_strict_threshold(settings, kStrictThreshold);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, kConservativeThreshold);
  webkit_memory_pressure_settings_set_kill_threshold(settings, kKillThreshold);
  webkit_memory_pressure_settings_set_poll_interval(settings, kPollSeconds);
  return settings;
}

// The web processes' memory limit can only be given when the context is made.
WebKitWebContext* newEphemeralContext() {
  g_autoptr(WebKitWebsiteDataManager) data = webkit_website_data_manager_new_ephemeral();
  KeepCookiesFirstParty(data);
  if (g_processSettings.memoryLimitMiB == 0) {
    return WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
  }
  g_autoptr(WebKitMemoryPressureSettings) memory =
      newMemoryPressureSettings(g_processSettings.memoryLimitMiB);
  return WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                         "memory-pressure-settings", memory, nullptr));
}

}  // namespace

void ConfigureEngineProcess(const WebEngineProcessSettings& settings) {
  if (g_processConfigured) return;
  g_processConfigured = true;
  g_processSettings = settings;
  // The network process reads its settings when it starts, with the first page.
  if (settings.memoryLimitMiB != 0) {
    g_autoptr(WebKitMemoryPressureSettings) memory =
        newMemoryPressureSettings(settings.memoryLimitMiB);
    webkit_website_data_manager_set_memory_pressure_settings(memory);
  }
}

const WebEngineProcessSettings& EngineProcessSettings() { return g_processSettings; }

WebKitWebContext* NewWebContext() {
  WebKitWebContext* context = newEphemeralContext();
  // The engine reads this when it starts each web process; nothing here may run pages without
  // the sandbox.
  if (std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS") != nullptr) {
    ::unsetenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
    std::fputs(
        "vitrel: ignoring WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS; web pages always run in the "
        "engine's sandbox\n",
        stderr);
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  if (!webkit_web_context_is_ephemeral(context))
    std::fputs("vitrel: the web context is not ephemeral; pages may leave data on disk\n", stderr);
  webkit_website_data_manager_set_tls_errors_policy(
      webkit_web_context_get_website_data_manager(context), WEBKIT_TLS_ERRORS_POLICY_FAIL);
  webkit_web_context_set_spell_checking_enabled(context, FALSE);
  // The smallest caches that still keep whole pages for back and forward: a page restored
  // from that cache shows at once, without asking the server again or running its load script
  // again. Over 200 navigations the processes grew no more than with no page cache at all.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  return context;
}

void ConfigureWebView(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Pages are painted on the CPU. With GL every new web process compiles its shaders afresh,
  // since the shader cache is off so that nothing is written to disk: that cost half a second
  // before the first page showed and again on every cross-site navigation, and kept the GL
  // state of each page in memory. The price is WebGL, which needs GL.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_fullscreen(settings, FALSE);
}

}  // namespace vitrel
