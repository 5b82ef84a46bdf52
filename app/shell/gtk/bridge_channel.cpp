#include "shell/gtk/bridge_channel.hpp"

#include <memory>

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
  // The shell hands event batches in through a script call, which WebKit runs as if the
  // user had acted: a page reacting to an event could open links or windows without any
  // click. A message port starts a task of its own, without the user gesture. The call's
  // promise settles once the page has handled the batch: the shell sends the next one then.
  const events = new MessageChannel();
  const handled = [];
  events.port1.onmessage = (message) => {
    try {
      document.dispatchEvent(new CustomEvent('morvek:events', { detail: message.data }));
    } finally {
      const settle = handled.shift();
      if (settle) settle(null);
    }
  };
  window.morvekDeliverEvents = (batch) => new Promise((settle) => {
    handled.push(settle);
    events.port2.postMessage(batch);
  });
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
// the page's first call is logged, and `afterFirstAnswer` runs: start-up is complete when it
// is given.
void answerOnMainThread(WebKitScriptMessageReply* reply, JSCContext* context, std::string text,
                        bool firstCall = false, std::function<void()> afterFirstAnswer = {}) {
  runOnMainThread([reply, context, text = std::move(text), firstCall,
                   afterFirstAnswer = std::move(afterFirstAnswer)] {
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    if (firstCall) log::Info("page got its first answer");
    g_object_unref(value);
    g_object_unref(context);
    webkit_script_message_reply_unref(reply);
    if (firstCall && afterFirstAnswer) afterFirstAnswer();
  });
}

}  // namespace

// The events on their way to the page. One batch is with the page at a time: the next
// goes once the page has handled it, so a page that handles events slower than a run
// reports them leaves them queued here, within the queue's budget, instead of piling up
// without bound in the web process.
struct BridgeChannel::Deliveries : std::enable_shared_from_this<Deliveries> {
  // How long a batch may stay unanswered (a page that went away mid-batch) before the next
  // is sent anyway.
  static constexpr guint kHandledTimeLimitSeconds = 5;

  std::mutex mutex;  // guards queue and scheduled
  EventQueue queue;
  bool scheduled = false;
  // Main thread only. A weak pointer: the view can be destroyed (its window closed) while
  // a batch is still queued.
  WebKitWebView* view = nullptr;
  uint64_t batchWithPage = 0;  // the batch the page has not answered yet; 0 for none
  uint64_t batchesSent = 0;

  void flush() {
    std::string events;
    {
      std::lock_guard guard(mutex);
      scheduled = false;
      if (view == nullptr) {  // no page to deliver to
        while (!queue.empty()) {
          std::string dropped;
          queue.takeInto(dropped);
        }
        return;
      }
      if (batchWithPage != 0) return;
      queue.takeInto(events);
    }
    if (events.empty()) return;
    const uint64_t batch = batchWithPage = ++batchesSent;
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "batch",
                          g_variant_new_string(("[" + events + "]").c_str()));
    // The relay exists only in the app's own top frame (it defines the function there).
    constexpr std::string_view kDeliver =
        "return typeof window.morvekDeliverEvents === 'function'"
        " ? window.morvekDeliverEvents(batch) : null;";
    webkit_web_view_call_async_javascript_function(
        view, kDeliver.data(), static_cast<gssize>(kDeliver.size()),
        g_variant_builder_end(&arguments), kWorld, nullptr, nullptr, onHandled,
        new Answer{shared_from_this(), batch});
    g_timeout_add_seconds(kHandledTimeLimitSeconds, onTimeLimit,
                          new Answer{shared_from_this(), batch});
  }

  // The page answered `batch`, or gave up on it: the next may go.
  void handled(uint64_t batch) {
    if (batch != batchWithPage) return;
    batchWithPage = 0;
    flush();
  }

 private:
  struct Answer {
    std::shared_ptr<Deliveries> deliveries;
    uint64_t batch;
  };

  static void onHandled(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, &error)) {
      g_object_unref(value);
    }
    if (error != nullptr) g_error_free(error);  // a page that went away: nothing to tell
    answer->deliveries->handled(answer->batch);
  }

  static gboolean onTimeLimit(gpointer data) {
    std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
    answer->deliveries->handled(answer->batch);
    return G_SOURCE_REMOVE;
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
  std::lock_guard guard(deliveries_->mutex);
  deliveries_->queue.push(event, payload);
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
  std::function<void()> afterFirstAnswer = firstCall ? self->firstAnswerHook_ : nullptr;
  self->calls_.start([bridge = self->bridge_, method = std::move(method), args = std::move(args),
                      reply, context, firstCall, afterFirstAnswer = std::move(afterFirstAnswer)] {
    answerOnMainThread(reply, context, Bridge::replyText(bridge->call(method, args)), firstCall,
                       afterFirstAnswer);
  });
  return TRUE;
}

}  // namespace morvek::app
