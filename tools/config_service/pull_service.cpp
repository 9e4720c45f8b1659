/*
 * Turns one parsed request into a reply, a fault mode and a log record. HandleRequest reloads the
 * configuration, picks the starting fault mode and dispatches on the path; the handler fills the
 * reply and may replace the mode. A pull is opened with the service's RSA key, checked for
 * application, sign and type, and answered with the selected items, compressed and encrypted under
 * the request's own AES key. Content faults are applied after the handler, and the record's status
 * is taken last, so it shows what is really sent. State lives in the HandledRequest and is not
 * kept between requests.
 */
#include "tools/config_service/pull_service.h"

#include <json/reader.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>

#include "tools/config_service/file_service.h"
#include "tools/config_service/service_config.h"

namespace config_service {
namespace {

constexpr char kPullPath[] = "/v3/config/pull";
constexpr char kReportPath[] = "/v1/event/report";
constexpr char kJson[] = "application/json";
constexpr char kText[] = "text/plain";

struct OpenedPull {
  std::string key;  // the request's 16-character AES key
  Json::Value pull;
};

// Returns false on malformed text and drops the parser's messages; callers only need to know that
// it failed.
bool ParseJson(const std::string& text, Json::Value* value) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), value, &errors);
}

// Cuts parameters and blanks and lowers the case, so "Application/JSON; charset=utf-8" compares
// equal to kJson.
std::string MediaType(const std::string& content_type) {
  std::string type = content_type.substr(0, content_type.find(';'));
  type.erase(std::remove_if(type.begin(), type.end(),
                            [](unsigned char c) { return std::isspace(c) != 0; }),
             type.end());
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return type;
}

// Reads the quoted Base64 member that follows `prefix` at `*pos`.
bool TakeMember(const std::string& text, size_t* pos, const std::string& prefix,
                std::string* value) {
  // On failure neither `*pos` nor `*value` changes. On success `*pos` is just past the closing
  // quote, at most text.size(), so the next compare from there stays in range.
  if (text.compare(*pos, prefix.size(), prefix) != 0) return false;
  const size_t start = *pos + prefix.size();
  // The value runs to the next quote with no escape handling, which is enough for Base64.
  const size_t end = text.find('"', start);
  if (end == std::string::npos) return false;
  *value = text.substr(start, end - start);
  *pos = end + 1;
  return true;
}

// The envelope is compact JSON in a fixed order, with nothing else in it.
bool ParseEnvelope(const std::string& body, std::string* pull_key, std::string* cipher_text) {
  // For {"pull_key":"QQ==","cipher_text":"Qg==","public_key_version":1} the two calls take QQ==
  // and Qg==, and the tail must equal all that is left. Added blanks, another member order or a
  // trailing newline make the envelope malformed.
  size_t pos = 0;
  static const std::string kTail = ",\"public_key_version\":1}";
  return TakeMember(body, &pos, "{\"pull_key\":\"", pull_key) &&
         TakeMember(body, &pos, ",\"cipher_text\":\"", cipher_text) &&
         body.compare(pos, std::string::npos, kTail) == 0;
}

// Guards the AES calls: a decrypted block of another length or with other characters is not used
// as a key.
bool IsRequestKey(const std::string& key) {
  return key.size() == 16 &&
         std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Empty on success, else why the envelope was refused.
std::string OpenEnvelope(const std::string& body, const ServiceKey& service_key,
                         OpenedPull* opened) {
  std::string pull_key;
  std::string cipher_text;
  // Each step relies on the one before: the wrapped key must be exactly one RSA block before it is
  // decrypted, and the result must look like a request key before it opens the cipher text.
  if (!ParseEnvelope(body, &pull_key, &cipher_text)) return "malformed envelope";
  const std::optional<std::string> wrapped = Base64Decode(pull_key);
  if (!wrapped || static_cast<int>(wrapped->size()) != service_key.BlockSize()) {
    return "pull_key is not one RSA block";
  }
  const std::optional<std::string> key = service_key.Decrypt(*wrapped);
  if (!key || !IsRequestKey(*key)) return "pull_key does not open to a request key";
  const std::optional<std::string> cipher = Base64Decode(cipher_text);
  if (!cipher || cipher->empty()) return "cipher_text is empty or not Base64";
  // Counter mode decrypts with any key and reports no error, so a wrong key shows up only as text
  // that does not parse to an object.
  if (!ParseJson(AesCtr(*key, *cipher), &opened->pull) || !opened->pull.isObject()) {
    return "cipher_text does not open to a JSON object";
  }
  opened->key = *key;
  return std::string();
}

// Gives a shared null value when the member is missing or `object` is no object, so lookups can be
// nested without checks. Otherwise the reference points into `object`, which must outlive it.
const Json::Value& Member(const Json::Value& object, const char* name) {
  static const Json::Value kNull;
  return object.isObject() && object.isMember(name) ? object[name] : kNull;
}

std::string TextOf(const Json::Value& value) { return value.isString() ? value.asString() : ""; }

// A value of the wrong type counts as empty: the number 4 gives "4", but the string "4" gives "".
std::string DecimalOf(const Json::Value& value) {
  return value.isIntegral() ? std::to_string(value.asLargestInt()) : "";
}

bool SignMatches(const Json::Value& pull, const std::string& app_key,
                 const std::string& sign_word) {
  const Json::Value& properties = Member(Member(pull, "pullParams"), "properties");
  // With systemID 10, appID "demo", pullType 4, env "test", timestamp 1700000000 and guid "g1" the
  // input starts "10$demo$4$test$1700000000$g1$", followed by the sign word and the application
  // key with nothing between them. A missing field leaves its place empty but keeps its "$", so
  // the client has to do the same.
  const std::string input =
      DecimalOf(Member(pull, "systemID")) + "$" + TextOf(Member(pull, "appID")) + "$" +
      DecimalOf(Member(pull, "pullType")) + "$" + TextOf(Member(pull, "env")) + "$" +
      DecimalOf(Member(pull, "timestamp")) + "$" + TextOf(Member(properties, "guid")) + "$" +
      sign_word + app_key;
  return Md5Hex(input) == TextOf(Member(pull, "sign"));
}

// Type 4 takes every item, type 2 those sharing at least one scene with "groupIDs", and the rest
// is matched by "keys". HandlePull lets only 2, 3 and 4 through, so the last branch means 3. A
// missing list selects nothing.
bool Selected(const ConfigItem& item, int64_t pull_type, const Json::Value& params) {
  if (pull_type == 4) return true;
  if (pull_type == 2) {
    for (const Json::Value& scene : Member(params, "groupIDs")) {
      if (scene.isInt64() && item.scenes.count(scene.asInt64()) != 0) return true;
    }
    return false;
  }
  for (const Json::Value& key : Member(params, "keys")) {
    if (key.isString() && key.asString() == item.key) return true;
  }
  return false;
}

Json::Value Entry(const ConfigItem& item) {
  Json::Value entry(Json::objectValue);
  entry["key"] = item.key;
  entry["op"] = item.op;
  // Items with op 2 are sent without a value.
  if (item.op != 2) {
    Json::Value value(Json::objectValue);
    value["config_value_type"] = item.value_type;
    value["config_value"] = item.value;
    value["switch_state"] = item.switch_state;
    // The value is embedded as a string of JSON text, not as a nested object, so the receiver has
    // to parse it a second time.
    entry["value"] = CompactJson(value);
  }
  if (!item.report.empty()) entry["report"]["hitSubTaskID"] = item.report;
  // One of the two being set is enough to send both, the other then as an empty string.
  if (!item.exp_data.empty() || !item.condition_id.empty()) {
    entry["bizContent"]["zel"]["expData"] = item.exp_data;
    entry["bizContent"]["zel"]["conditionID"] = item.condition_id;
  }
  if (!item.debug_info.empty()) entry["debugInfo"] = item.debug_info;
  return entry;
}

// Put together by hand, as Base64 text needs no escaping: Answer(7, "QQ==") gives
// {"ret_code":7,"cipher_text":"QQ=="} and Answer(0, "") gives {"ret_code":0}.
std::string Answer(int ret_code, const std::string& cipher_text) {
  std::string answer = "{\"ret_code\":" + std::to_string(ret_code);
  if (!cipher_text.empty()) answer += ",\"cipher_text\":\"" + cipher_text + "\"";
  return answer + "}";
}

// Goes through the JSON writer so that the message is escaped. Refusals are sent in plain text,
// not encrypted.
std::string Refusal(int ret_code, const std::string& message) {
  Json::Value refusal(Json::objectValue);
  refusal["ret_code"] = ret_code;
  refusal["msg"] = message;
  return CompactJson(refusal);
}

void HandlePull(const HttpRequest& request, const ServiceContext& context,
                const ServiceConfig& config, HandledRequest* handled) {
  // Problems with the request's form (method, content type, envelope) are refused with an HTTP
  // error status. Once the envelope is open, refusals for application, sign or pull type are
  // status 200 with a "ret_code".
  if (request.method != "POST") return Refuse(handled, 405, "pulls are POSTed");
  if (MediaType(request.Header("content-type")) != kJson) {
    return Refuse(handled, 415, "content type is not application/json");
  }
  OpenedPull opened;
  const std::string error = OpenEnvelope(request.body, *context.key, &opened);
  if (!error.empty()) return Refuse(handled, 400, error);
  const Json::Value& pull = opened.pull;
  // Recorded before the checks below, so pulls that are refused later can be examined in the log
  // too.
  handled->record["pull"] = pull;
  handled->record["request_key"] = opened.key;  // lets tests look for it in client logs

  const Json::Value& params = Member(pull, "pullParams");
  const Json::Value& custom = Member(params, "customProperties");
  const std::string fault_text = TextOf(Member(custom, "service_fault"));
  // A mode from the command line wins over the pull's own, which in turn replaces the file's.
  // Under an override the property is not even parsed, so an unknown mode in it goes unnoticed.
  if (!context.fault_override && !fault_text.empty()) {
    const std::optional<Fault> fault = ParseFault(fault_text);
    if (!fault) return Refuse(handled, 400, "unknown service_fault " + fault_text);
    handled->fault = *fault;
  }
  const std::string compression = TextOf(Member(custom, "service_compression"));
  // Without the property the configuration decides; with it, "gzip" selects gzip and any other
  // text zlib.
  const bool gzip = compression.empty() ? config.gzip : compression == "gzip";

  const std::string app_id = TextOf(Member(pull, "appID"));
  const auto app = config.app_keys.find(app_id);
  if (app == config.app_keys.end()) {
    handled->record["outcome"] = "refused: unknown application";
    handled->reply = HttpReply::With(200, kJson, Refusal(kRetUnknownApp, "unknown application"));
    return;
  }
  // The sign covers the application's key, so the application has to be found first.
  const bool sign_ok = SignMatches(pull, app->second, context.sign_word);
  handled->record["sign_ok"] = sign_ok;
  if (!sign_ok) {
    handled->record["outcome"] = "refused: sign mismatch";
    handled->reply = HttpReply::With(200, kJson, Refusal(kRetSignMismatch, "sign mismatch"));
    return;
  }
  const Json::Value& pull_type = Member(pull, "pullType");
  // The type check comes first because asLargestInt throws on values such as strings or objects.
  if (!pull_type.isIntegral() || (pull_type.asLargestInt() != 2 && pull_type.asLargestInt() != 3 &&
                                  pull_type.asLargestInt() != 4)) {
    handled->record["outcome"] = "refused: unknown pullType";
    handled->reply = HttpReply::With(200, kJson, Refusal(kRetUnknownPullType, "unknown pullType"));
    return;
  }

  Json::Value response(Json::objectValue);
  response["msg"] = "ok";
  // Set up as an array in advance, so a pull that selects nothing is answered with [] and not with
  // a missing member.
  response["configs"] = Json::Value(Json::arrayValue);
  for (const ConfigItem& item : config.items) {
    if (Selected(item, pull_type.asLargestInt(), params)) {
      response["configs"].append(Entry(item));
    }
  }
  response["context"] = config.context;
  response["isOverwrite"] = config.overwrite;
  if (!config.biz_data.isNull()) response["bizData"] = config.biz_data;
  handled->record["answered_keys"] = Json::Value(Json::arrayValue);
  for (const Json::Value& entry : response["configs"]) {
    handled->record["answered_keys"].append(entry["key"]);
  }
  handled->record["compression"] = gzip ? "gzip" : "zlib";

  // The order matters: compression comes before encryption, since encrypted bytes hardly compress,
  // and Base64 comes last to make the result fit a JSON string. A client undoes the steps in
  // reverse.
  const std::string sealed = Base64Encode(AesCtr(opened.key, Deflate(CompactJson(response), gzip)));
  // The fault changes just the code: "ret_code:7" still sends the complete, decryptable cipher
  // text.
  const int ret_code = handled->fault.kind == FaultKind::kRetCode ? handled->fault.number : 0;
  handled->reply = HttpReply::With(200, kJson, Answer(ret_code, sealed));
  handled->record["outcome"] = "answered";
}

void HandleReport(const HttpRequest& request, HandledRequest* handled) {
  if (request.method != "POST") return Refuse(handled, 405, "reports are POSTed");
  if (MediaType(request.Header("content-type")) != kJson) {
    return Refuse(handled, 415, "content type is not application/json");
  }
  Json::Value report;
  // A report that is not JSON is still answered with 200; its raw text is then logged under "body"
  // instead of "report".
  if (ParseJson(request.body, &report)) {
    handled->record["report"] = report;
  } else {
    handled->record["body"] = request.body;
  }
  handled->reply = HttpReply::With(200, kJson, Answer(0, ""));
  handled->record["outcome"] = "answered";
}

// Content faults replace or reshape the answer; transport faults wait for
// the connection.
void ApplyContentFault(const HttpRequest& request, const ServiceContext& context,
                       HandledRequest* handled) {
  // Works on whatever reply the handler left, refusals included. The record's "outcome" keeps the
  // handler's verdict even when the reply is replaced here.
  const Fault& fault = handled->fault;
  HttpReply& reply = handled->reply;
  switch (fault.kind) {
    case FaultKind::kStatus:
      reply = HttpReply::With(fault.number, kText, "fault status\n");
      // Matches the statuses that HTTP defines as having no body: "status:204" clears the flag,
      // and Head then leaves out Content-Length.
      reply.send_body = !(fault.number < 200 || fault.number == 204 || fault.number == 304);
      break;
    case FaultKind::kRedirect:
      reply = HttpReply::With(fault.number, kText, "moved\n");
      // An absolute address built from the listener's scheme and the client's own Host header. The
      // original query is dropped, so a file download's "fault" parameter does not come along.
      reply.headers.emplace_back("Location", request.scheme + "://" + request.Header("host") +
                                                 request.path + "?redirected=1");
      break;
    case FaultKind::kRedirectChain:
      // The end of the chain keeps the handler's answer. A download of
      // /files/a?fault=redirect_chain:2 is sent to /files/a?fault=redirect_chain:1, then to
      // /files/a without a query.
      if (fault.number == 0) break;
      reply = HttpReply::With(302, kText, "moved\n");
      // Relative, so clients resolve it against where they are.
      reply.headers.emplace_back(
          "Location", fault.number == 1 ? request.path
                                        : request.path + "?fault=redirect_chain:" +
                                              std::to_string(fault.number - 1));
      break;
    case FaultKind::kRedirectHttp:
      // Without this check the first element below would be read from an empty list.
      if (context.http_ports.empty()) {
        reply = HttpReply::With(500, kText, "no plain listener\n");
        break;
      }
      reply = HttpReply::With(302, kText, "moved\n");
      reply.headers.emplace_back(
          "Location", "http://127.0.0.1:" + std::to_string(context.http_ports[0]) + request.path);
      break;
    case FaultKind::kEmpty:
      reply = HttpReply::With(200, kJson, "");
      break;
    case FaultKind::kGarbage:
      reply = HttpReply::With(200, kJson, "<<this is not a JSON answer>>\xff\xfe");
      break;
    // Leaves the reply alone for ret_code, which HandlePull has already used, and for the
    // transport modes, which stay in `handled` for the connection to carry out.
    default:
      break;
  }
}

}  // namespace

// Sets the reply and the logged outcome from the same text but ends nothing, so callers return
// right after it or do no more work.
void Refuse(HandledRequest* handled, int status, const std::string& why) {
  handled->reply = HttpReply::With(status, kText, why + "\n");
  handled->record["outcome"] = "refused: " + why;
}

HandledRequest HandleRequest(const HttpRequest& request, const ServiceContext& context) {
  HandledRequest handled;
  handled.record["event"] = "request";
  handled.record["method"] = request.method;
  handled.record["path"] = request.target;
  handled.record["query"] = request.query;
  handled.record["scheme"] = request.scheme;
  handled.record["content_type"] = request.Header("content-type");
  handled.record["accept_encoding"] = request.Header("accept-encoding");

  ServiceConfig config;
  try {
    config = LoadServiceConfig(context.config_path);
  } catch (const std::exception& e) {
    // The file may have become unreadable or broken since startup; the client then gets the reason
    // with status 500, and no handler or content fault runs.
    Refuse(&handled, 500, e.what());
    handled.record["status"] = handled.reply.status;
    return handled;
  }
  handled.stall_seconds = config.stall_seconds;
  handled.fault = context.fault_override ? *context.fault_override : *ParseFault(config.fault);

  if (request.path == kPullPath) {
    HandlePull(request, context, config, &handled);
  } else if (request.path == kReportPath) {
    HandleReport(request, &handled);
  } else if (request.path.rfind(kFilesPrefix, 0) == 0) {
    // The prefix test guarantees that the path is long enough for HandleFileRequest to cut the
    // prefix off.
    HandleFileRequest(request, context, &handled);
  } else {
    Refuse(&handled, 404, "no such path");
  }
  // Has to follow the handlers, because they may still choose the fault and would overwrite a
  // reply changed earlier.
  ApplyContentFault(request, context, &handled);
  handled.record["fault"] = handled.fault.text.empty() ? "none" : handled.fault.text;
  handled.record["status"] = handled.reply.status;
  return handled;
}

}  // namespace config_service
