#include "store/imports.h"

#include <utility>
#include <vector>

#include "store/vault.h"
#include "store/vault_parse.h"

namespace store {

namespace {

// Saves the records one by one within one transaction. Each record gets its own savepoint, so a
// failing save takes back whatever it had written (a new group) while the records before it are
// committed and counted. SQLite may end the whole transaction itself on some faults (disk full,
// I/O error); then nothing of this import stays and the count says so.
template <class Rec, class Save>
ImportResult importAll(DB& db, const std::vector<Rec>& records, Save save) {
  ImportResult out;
  if (records.empty()) return out;
  auto c = db.Acquire();
  auto tx = sqlite::Transaction::Begin(*c, /*immediate=*/true);
  if (!tx) {
    out.status = tl::unexpected(tx.error());
    return out;
  }
  for (const Rec& r : records) {
    pellmor::Status st = c->Exec("SAVEPOINT import_record");
    if (st) {
      auto id = save(db, r);
      if (!id) st = tl::unexpected(id.error());
    }
    if (st) st = c->Exec("RELEASE import_record");
    if (!st) {
      out.status = std::move(st);
      if (!c->Exec("ROLLBACK TO import_record; RELEASE import_record") || !tx->Commit()) out.saved = 0;
      return out;
    }
    ++out.saved;
  }
  if (auto s = tx->Commit(); !s) {
    out.saved = 0;
    out.status = std::move(s);
  }
  return out;
}

}  // namespace

ImportResult ImportBookmarksHTML(DB& db, std::string_view fileBytes) {
  return importAll(db, parseBookmarksHTML(fileBytes), [](DB& d, const ParsedBookmark& p) {
    Bookmark b;
    b.Title = p.title;
    b.URL = p.url;
    b.GroupName = p.group;
    b.Remark = kImportedBookmarkRemark;
    return SaveBookmark(d, std::move(b));
  });
}

ImportResult ImportPasswordsCSV(DB& db, std::string_view fileBytes) {
  return importAll(db, parsePasswordsCSV(fileBytes), [](DB& d, const ParsedPassword& p) {
    WebPassword w;
    w.Title = p.title;
    w.URL = p.url;
    w.Username = p.username;
    w.Password = p.password;
    w.GroupName = kImportedPasswordGroup;
    w.Remark = kImportedPasswordRemark;
    return SaveWebPassword(d, std::move(w));
  });
}

}  // namespace store
