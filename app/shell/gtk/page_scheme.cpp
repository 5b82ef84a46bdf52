#include "shell/gtk/page_scheme.hpp"

#include <libsoup/soup.h>

#include <string>

#include "shell/gtk/navigation_policy.hpp"

namespace morvek::app {
namespace {

void respond(WebKitURISchemeRequest* request, int status, std::string_view contentType,
             std::string body, const std::string& policy) {
  // The stream owns the body until WebKit has read it.
  const auto size = static_cast<gint64>(body.size());
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), +[](gpointer text) { delete static_cast<std::string*>(text); },
      owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  // A bare media type, here and in the headers: with nosniff, WebKit checks a classic
  // script's type in the headers, and does not know one with parameters.
  const std::string mediaType(contentType.substr(0, contentType.find(';')));
  webkit_uri_scheme_response_set_content_type(response, mediaType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "Content-Type", mediaType.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  // The response takes over the headers.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& source = *static_cast<const std::shared_ptr<const PageSource>*>(data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Only the app's host is served; another host of the scheme is not the app.
  auto file = isAppURI(uri) ? source->find(path != nullptr ? path : "/") : std::nullopt;
  if (!file) {
    respond(request, 404, "text/plain; charset=utf-8", "not found\n",
            source->contentSecurityPolicy);
    return;
  }
  respond(request, 200, file->contentType, std::move(file->bytes), source->contentSecurityPolicy);
}

}  // namespace

void registerPageScheme(WebKitWebContext* context, std::shared_ptr<const PageSource> source) {
  const std::string scheme(kAppScheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), serve, new std::shared_ptr<const PageSource>(std::move(source)),
      [](gpointer data) { delete static_cast<std::shared_ptr<const PageSource>*>(data); });
}

}  // namespace morvek::app
