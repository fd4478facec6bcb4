#include "tools/buzzerhost/status/statusPage.h"

#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <climits>
#include <memory>

namespace quorvi {
namespace buzzerhost {

extern const char kStatusStylesheetText[];  // generated from status.xsl

namespace {

// Neither input may reach the network or pull in external entities.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
// The report's indentation carries nothing the page shows: left out, and
// the rest stored compactly, it costs less to read and to walk.
constexpr int kReportOptions = kParseOptions | XML_PARSE_NOBLANKS | XML_PARSE_COMPACT;

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

xmlDoc* parse(const std::string& text, const char* url, int options) {
  if (text.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  return xmlReadMemory(text.data(), static_cast<int>(text.size()), url, "UTF-8", options);
}

}  // namespace

const std::string& statusStylesheetText() {
  static const std::string text(kStatusStylesheetText);
  return text;
}

StatusPageRenderer::StatusPageRenderer() : StatusPageRenderer(statusStylesheetText()) {}

StatusPageRenderer::StatusPageRenderer(const std::string& stylesheet) {
  // Both libraries set up their global state here, once, before any
  // thread renders.
  xmlInitParser();
  xsltInit();
  xmlDoc* doc = parse(stylesheet, "status.xsl", kParseOptions);
  if (doc == nullptr) return;
  xsltStylesheetPtr style = xsltParseStylesheetDoc(doc);  // owns doc when it succeeds
  if (style == nullptr) {
    xmlFreeDoc(doc);
    return;
  }
  style_ = style;
}

StatusPageRenderer::~StatusPageRenderer() {
  if (style_ != nullptr) xsltFreeStylesheet(static_cast<xsltStylesheetPtr>(style_));
}

bool StatusPageRenderer::render(const std::string& xml, std::string* pHtml) const {
  {
    std::lock_guard<std::mutex> lock(lastMu_);
    if (!lastXml_.empty() && xml == lastXml_) {
      *pHtml = lastHtml_;
      return true;
    }
  }
  if (!transform(xml, pHtml)) return false;
  std::lock_guard<std::mutex> lock(lastMu_);
  lastXml_ = xml;
  lastHtml_ = *pHtml;
  return true;
}

bool StatusPageRenderer::transform(const std::string& xml, std::string* pHtml) const {
  if (style_ == nullptr) return false;
  xsltStylesheetPtr style = static_cast<xsltStylesheetPtr>(style_);
  DocPtr doc(parse(xml, "status.xml", kReportOptions));
  if (!doc) return false;
  DocPtr result(xsltApplyStylesheet(style, doc.get(), nullptr));
  if (!result) return false;
  xmlChar* text = nullptr;
  int length = 0;
  if (xsltSaveResultToString(&text, &length, result.get(), style) != 0 || text == nullptr) {
    xmlFree(text);
    return false;
  }
  pHtml->assign(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
  xmlFree(text);
  return true;
}

}  // namespace buzzerhost
}  // namespace quorvi
