// The status page rendered on the host: the XML status report through the
// status stylesheet with libxslt, so that the page shows in any browser,
// whether or not it runs XSLT itself. The stylesheet is kept in the tree as
// status.xsl and built into the program.
#ifndef QUORVI_TOOLS_BUZZERHOST_STATUS_STATUSPAGE_H_
#define QUORVI_TOOLS_BUZZERHOST_STATUS_STATUSPAGE_H_

#include <mutex>
#include <string>

namespace quorvi {
namespace buzzerhost {

// The text of status.xsl.
const std::string& statusStylesheetText();

class StatusPageRenderer {
 public:
  // Compiles the stylesheet (status.xsl, or the text of another one);
  // ok() says whether that worked.
  StatusPageRenderer();
  explicit StatusPageRenderer(const std::string& stylesheet);
  ~StatusPageRenderer();
  StatusPageRenderer(const StatusPageRenderer&) = delete;
  StatusPageRenderer& operator=(const StatusPageRenderer&) = delete;

  bool ok() const { return style_ != nullptr; }
  // The HTML page of an XML status report; false when the report does not
  // parse or the transformation fails. Safe to call from several threads at
  // once: each call parses its own document and transforms it in its own
  // context; the compiled stylesheet is only read. The transformation is a
  // function of the report alone, so the page of the last report rendered
  // is kept and handed out again for the same report (many requests
  // between two polls cost one transformation); the lock that guards it is
  // held only to compare and copy.
  bool render(const std::string& xml, std::string* pHtml) const;

 private:
  bool transform(const std::string& xml, std::string* pHtml) const;

  void* style_ = nullptr;  // xsltStylesheetPtr, kept out of this header
  mutable std::mutex lastMu_;
  mutable std::string lastXml_;   // the last report rendered
  mutable std::string lastHtml_;  // and its page
};

}  // namespace buzzerhost
}  // namespace quorvi

#endif  // QUORVI_TOOLS_BUZZERHOST_STATUS_STATUSPAGE_H_
