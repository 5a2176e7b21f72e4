#include "http/httpclient.h"

#include "sdkconfig.h"
#include "util/threadpool.h"

#include <curl/curl.h>

#include <memory>

namespace zorvi {

namespace {

size_t appendBody(char *data, size_t size, size_t count, void *buffer)
{
    static_cast<std::string *>(buffer)->append(data, size * count);
    return size * count;
}

struct CurlCleanup
{
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

} // namespace

std::string HttpResult::toString() const
{
    return " url:" + url + " curl code:" + std::to_string(curlCode) + " code msg:"
        + curl_easy_strerror(static_cast<CURLcode>(curlCode)) + " code:" + std::to_string(code) + " retrue:" + body;
}

HttpClient &HttpClient::getInstance()
{
    // Never destroyed: requests may still run while the process exits.
    static HttpClient *const client = new HttpClient;
    return *client;
}

HttpClient::HttpClient()
{
    curl_global_init(CURL_GLOBAL_ALL);
}

void HttpClient::setUseHttps(bool) { }

void HttpClient::setProxy(const std::string &host, int port)
{
    std::lock_guard<std::mutex> guard(m_proxyLock);
    m_proxyHost = host;
    m_proxyPort = port;
}

std::string HttpClient::proxy() const
{
    std::lock_guard<std::mutex> guard(m_proxyLock);
    if (m_proxyHost.empty())
        return std::string();
    return "http://" + m_proxyHost + ":" + std::to_string(m_proxyPort);
}

HttpResult HttpClient::postJson(const std::string &url, const std::string &body, int timeoutSec)
{
    return perform(url, &body, timeoutSec);
}

HttpResult HttpClient::get(const std::string &url, int timeoutSec)
{
    return perform(url, nullptr, timeoutSec);
}

HttpResult HttpClient::perform(const std::string &url, const std::string *jsonBody, int timeoutSec)
{
    HttpResult result;
    const std::unique_ptr<CURL, CurlCleanup> handle(curl_easy_init());
    if (!handle)
        return result;
    CURL *curl = handle.get();
    std::string response;
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string caFile = sdkConfig().caFile;
    if (!caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(timeoutSec == -1 ? 10 : timeoutSec));
    const std::string proxyText = proxy();
    if (!proxyText.empty())
        curl_easy_setopt(curl, CURLOPT_PROXY, proxyText.c_str());

    std::unique_ptr<curl_slist, CurlCleanup> headers;
    if (jsonBody) {
        headers.reset(curl_slist_append(nullptr, "Content-Type:application/json;charset=UTF-8"));
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, jsonBody->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(jsonBody->size()));
    }

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    result.ok = code == CURLE_OK;
    result.body = std::move(response);
    result.code = int(status);
    result.url = url;
    result.curlCode = int(code);
    return result;
}

ThreadPool *getHttpThreadPool()
{
    // Never destroyed: a request may still run while the process exits.
    static ThreadPool *const pool = new ThreadPool(4);
    return pool;
}

std::string replaceAll(std::string text, const std::string &from, const std::string &to)
{
    if (from.empty())
        return text;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::vector<std::string> splitString(const std::string &text, const std::string &separator)
{
    if (separator.empty())
        return {text};
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

ServerConfig &ServerConfig::getInstance()
{
    // Never destroyed: requests may still run while the process exits.
    static ServerConfig *const config = new ServerConfig;
    return *config;
}

std::string ServerConfig::customServer() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_customServer;
}

void ServerConfig::setCustomServer(const std::string &address)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_customServer = address;
}

std::string ServerConfig::getSelectUrl(const std::string &defaultHost) const
{
    const std::string custom = customServer();
    return custom.empty() ? defaultHost + "/zorvi/signaling/server/select.do" : custom;
}

std::string ServerConfig::getCheckUrl(const std::string &address, int httpPort)
{
    return sdkConfig().httpScheme + address + ":" + std::to_string(httpPort) + "/assist/ok.do";
}

} // namespace zorvi
