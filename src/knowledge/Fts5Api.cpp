#include "knowledge/Fts5Api.h"

#include <sqlite3.h>

#include <memory>
#include <vector>

#include "base/SqliteStatement.h"

namespace qm {

fts5_api* fts5ApiOf(sqlite3* db)
{
    if (db == nullptr) {
        return nullptr;
    }
    fts5_api* api = nullptr;
    SqliteStatement statement(db, "SELECT fts5(?1);");
    if (!statement) {
        return nullptr;
    }
    sqlite3_bind_pointer(statement.handle(), 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    statement.step();
    return api != nullptr && api->iVersion >= 2 ? api : nullptr;
}

bool readFts5Varint(const unsigned char*& at, const unsigned char* end, std::uint64_t& value)
{
    value = 0;
    for (int i = 0; i < 9 && at < end; ++i) {
        const unsigned char byte = *at++;
        if (i == 8) {
            value = (value << 8) | byte;
            return true;
        }
        value = (value << 7) | (byte & 0x7f);
        if ((byte & 0x80) == 0) {
            return true;
        }
    }
    return false;
}

struct IndexTokenizer::Calls {
    fts5_tokenizer calls;
};

namespace {

struct TokenSink {
    const std::function<void(std::string_view, int)>* token;
};

int passToken(void* context, int flags, const char* token, int length, int /*start*/, int /*end*/)
{
    const auto* sink = static_cast<const TokenSink*>(context);
    (*sink->token)(std::string_view(token, static_cast<std::size_t>(length)), flags);
    return SQLITE_OK;
}

}  // namespace

IndexTokenizer::IndexTokenizer(sqlite3* db)
{
    fts5_api* api = fts5ApiOf(db);
    auto calls = std::make_unique<Calls>();
    if (api == nullptr || api->xFindTokenizer(api, "porter", &context_, &calls->calls) != SQLITE_OK) {
        return;
    }
    const char* arguments[] = {"unicode61"};
    if (calls->calls.xCreate(context_, arguments, 1, &instance_) != SQLITE_OK) {
        instance_ = nullptr;
        return;
    }
    calls_ = calls.release();
}

IndexTokenizer::~IndexTokenizer()
{
    if (instance_ != nullptr) {
        calls_->calls.xDelete(instance_);
    }
    delete calls_;
}

bool IndexTokenizer::tokenize(std::string_view text, int flags,
                              const std::function<void(std::string_view, int)>& token) const
{
    if (instance_ == nullptr) {
        return false;
    }
    TokenSink sink{&token};
    return tokenize(text, flags, &sink, passToken);
}

std::optional<std::string> IndexTokenizer::prefixToken(std::string_view phrase) const
{
    if (phrase.size() < 3 || phrase.front() != '"' || !phrase.ends_with("\"*")) {
        return std::nullopt;
    }
    const std::string_view word = phrase.substr(1, phrase.size() - 3);
    if (word.find('"') != std::string_view::npos) {
        return std::nullopt;
    }
    // As FTS5 reads the phrase of a query.
    std::vector<std::string> tokens;
    if (!tokenize(word, FTS5_TOKENIZE_QUERY | FTS5_TOKENIZE_PREFIX,
                  [&](std::string_view token, int) { tokens.emplace_back(token); }) ||
        tokens.size() != 1) {
        return std::nullopt;
    }
    return tokens.front();
}

bool IndexTokenizer::tokenize(std::string_view text, int flags, void* context, TokenCallback token) const
{
    return instance_ != nullptr && calls_->calls.xTokenize(instance_, context, flags, text.data(),
                                                           static_cast<int>(text.size()), token) == SQLITE_OK;
}

}  // namespace qm
