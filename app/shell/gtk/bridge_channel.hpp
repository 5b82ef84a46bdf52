#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/bridge.hpp"
#include "shell/event_queue.hpp"
#include "shell/gtk/call_threads.hpp"

namespace morvek::app {

// Carries the page's calls to the bridge and the back-end's events to the page.
//
// WebKit tells a script message handler neither the frame nor the origin of a message, and
// any frame could post to a handler of the page's own world. So the handler lives in an
// isolated script world that only a relay script can reach, and the relay is injected into
// the top frame of the app's origin alone. The page and the relay share the DOM, not their
// scripts, and talk through DOM events whose detail is JSON text:
//   page → relay   "morvek:call"    {"id": N, "method": NAME, "args": [...]}
//   relay → page   "morvek:reply"   {"id": N, "reply": TEXT}, TEXT = {"ok", "result"|"error"}
//   shell → page   "morvek:events"  [{"event": NAME, "payload": ...}, ...]
// Each call runs on a thread of its own, owned by the channel, which waits for all of them
// when it is destroyed. Events from any thread are queued (an EventQueue, which bounds what
// a slow page leaves waiting) and delivered together, in order, from the main loop: one
// script call per batch, which hands the batch to the relay; the relay dispatches it from a
// task of its own, so that no event arrives as if the user had acted, and answers once the
// page has handled it, which lets the next batch go.
class BridgeChannel {
 public:
  // The isolated world that holds the handler and the relay.
  static constexpr const char* kWorld = "morvek-bridge";

  explicit BridgeChannel(std::shared_ptr<Bridge> bridge);
  ~BridgeChannel();
  BridgeChannel(const BridgeChannel&) = delete;
  BridgeChannel& operator=(const BridgeChannel&) = delete;

  // Registers the handler and the relay script; main thread, before the view loads.
  void install(WebKitUserContentManager* manager);
  // The view that events go to; null stops delivery, and so does the view's destruction.
  // Main thread.
  void setView(WebKitWebView* view);
  // Runs once the page has its first answer, which ends start-up; main thread, before the
  // view loads. Work that can wait for start-up waits for this.
  void setFirstAnswerHook(std::function<void()> hook) { firstAnswerHook_ = std::move(hook); }
  // Queues an event for the page; any thread, never blocks on the page.
  void emit(const std::string& event, const nlohmann::ordered_json& payload);

 private:
  struct Deliveries;  // the event queue, shared with scheduled flushes

  static gboolean onCall(WebKitUserContentManager* manager, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer self);

  std::shared_ptr<Bridge> bridge_;
  std::shared_ptr<Deliveries> deliveries_;
  CallThreads calls_;
  WebKitUserContentManager* manager_ = nullptr;
  gulong handlerId_ = 0;
  bool sawFirstCall_ = false;  // main thread only
  std::function<void()> firstAnswerHook_;
};

}  // namespace morvek::app
