#include "shell/gtk/bridge_channel.hpp"

#include "log/log.hpp"
#include "shell/gtk/main_thread.hpp"

namespace morvek::app {
namespace {

constexpr const char* kHandlerName = "morvek";

// Runs in the isolated world of the app's top frame, before any of the page's scripts.
constexpr const char* kRelayScript = R"JS((() => {
  'use strict';
  if (window.top !== window || location.protocol !== 'morvek:' || location.host !== 'app') return;
  const handler = window.webkit && window.webkit.messageHandlers &&
                  window.webkit.messageHandlers.morvek;
  if (!handler) return;
  const answer = (id, reply) => document.dispatchEvent(
      new CustomEvent('morvek:reply', { detail: JSON.stringify({ id, reply }) }));
  // The shell hands event batches in through a script evaluation, which WebKit runs as if
  // the user had acted: a page reacting to an event could open links or windows without
  // any click. A message port starts a task of its own, without the user gesture.
  const events = new MessageChannel();
  events.port1.onmessage = (message) => document.dispatchEvent(
      new CustomEvent('morvek:events', { detail: message.data }));
  window.morvekDeliverEvents = (batch) => events.port2.postMessage(batch);
  document.addEventListener('morvek:call', (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    let id;
    try {
      id = JSON.parse(text).id;
    } catch (e) {
      return;
    }
    handler.postMessage(text).then(
        (reply) => answer(id, String(reply)),
        (error) => answer(id, JSON.stringify({
          ok: false,
          error: String(error && error.message !== undefined ? error.message : error),
        })));
  });
})();)JS";

std::string errorReply(const std::string& message) {
  return Bridge::replyText({.ok = false, .error = message});
}

// Answers a call on the main thread, where the reply's script context lives. The answer to
// the page's first call is logged: start-up is complete when it is given.
void answerOnMainThread(WebKitScriptMessageReply* reply, JSCContext* context, std::string text,
                        bool firstCall = false) {
  runOnMainThread([reply, context, text = std::move(text), firstCall] {
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    if (firstCall) log::Info("page got its first answer");
    g_object_unref(value);
    g_object_unref(context);
    webkit_script_message_reply_unref(reply);
  });
}

}  // namespace

struct BridgeChannel::Deliveries {
  std::mutex mutex;                  // guards pending and scheduled
  std::vector<std::string> pending;  // each event as JSON text
  bool scheduled = false;
  // Main thread only. A weak pointer: the view can be destroyed (its window closed) while
  // a batch is still queued.
  WebKitWebView* view = nullptr;

  void flush() {
    std::vector<std::string> batch;
    {
      std::lock_guard guard(mutex);
      batch.swap(pending);
      scheduled = false;
    }
    if (view == nullptr || batch.empty()) return;
    std::string array = "[";
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (i > 0) array += ',';
      array += batch[i];
    }
    array += ']';
    // The batch goes in as one JSON string literal, which is also a JavaScript one.
    // The relay exists only in the app's own top frame (it defines the function there).
    const std::string script =
        "if (typeof window.morvekDeliverEvents === 'function') window.morvekDeliverEvents(" +
        nlohmann::json(array).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                        kWorld, nullptr, nullptr, nullptr, nullptr);
  }
};

BridgeChannel::BridgeChannel(std::shared_ptr<Bridge> bridge)
    : bridge_(std::move(bridge)), deliveries_(std::make_shared<Deliveries>()) {}

BridgeChannel::~BridgeChannel() {
  setView(nullptr);
  if (manager_ != nullptr) {
    g_signal_handler_disconnect(manager_, handlerId_);
    webkit_user_content_manager_unregister_script_message_handler_in_world(manager_, kHandlerName,
                                                                           kWorld);
  }
  // No call starts any more. Those still running may wait for the main loop (their answers,
  // a folder chooser queued as the window closed), which no longer turns by itself: turn
  // it here until they have all ended.
  calls_.joinAll([] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  });
  if (manager_ != nullptr) g_object_unref(manager_);
}

void BridgeChannel::install(WebKitUserContentManager* manager) {
  manager_ = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(manager));
  handlerId_ = g_signal_connect(manager, "script-message-with-reply-received::morvek",
                                G_CALLBACK(onCall), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName,
                                                                         kWorld);
  const char* allowed[] = {"morvek://app/*", nullptr};
  WebKitUserScript* relay = webkit_user_script_new_for_world(
      kRelayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, allowed, nullptr);
  webkit_user_content_manager_add_script(manager, relay);
  webkit_user_script_unref(relay);
}

void BridgeChannel::setView(WebKitWebView* view) {
  auto** slot = reinterpret_cast<gpointer*>(&deliveries_->view);
  if (deliveries_->view != nullptr) g_object_remove_weak_pointer(G_OBJECT(deliveries_->view), slot);
  deliveries_->view = view;
  if (view != nullptr) g_object_add_weak_pointer(G_OBJECT(view), slot);
}

void BridgeChannel::emit(const std::string& event, const nlohmann::ordered_json& payload) {
  nlohmann::ordered_json entry;
  entry["event"] = event;
  entry["payload"] = payload;
  std::string text = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::lock_guard guard(deliveries_->mutex);
  deliveries_->pending.push_back(std::move(text));
  if (deliveries_->scheduled) return;
  deliveries_->scheduled = true;
  runOnMainThread([deliveries = deliveries_] { deliveries->flush(); });
}

gboolean BridgeChannel::onCall(WebKitUserContentManager*, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<BridgeChannel*>(data);
  if (!jsc_value_is_string(message)) {
    webkit_script_message_reply_return_error_message(reply, "a call must be JSON text");
    return TRUE;
  }
  char* text = jsc_value_to_string(message);
  const nlohmann::json call = nlohmann::json::parse(text, nullptr, false);
  g_free(text);

  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  webkit_script_message_reply_ref(reply);
  if (!call.is_object() || !call.contains("method") || !call["method"].is_string() ||
      (call.contains("args") && !call["args"].is_array())) {
    answerOnMainThread(reply, context,
                       errorReply("a call must be {\"id\", \"method\": NAME, \"args\": [...]}"));
    return TRUE;
  }
  std::string method = call["method"].get<std::string>();
  nlohmann::json args = call.value("args", nlohmann::json::array());
  const bool firstCall = !self->sawFirstCall_;
  if (firstCall) {
    self->sawFirstCall_ = true;
    log::Info("page made its first call", {{"method", method}});
  }
  self->calls_.start([bridge = self->bridge_, method = std::move(method), args = std::move(args),
                      reply, context, firstCall] {
    answerOnMainThread(reply, context, Bridge::replyText(bridge->call(method, args)), firstCall);
  });
  return TRUE;
}

}  // namespace morvek::app
