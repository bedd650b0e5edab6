// Any call on the dispatch surface: any DISPID and flags, any count of
// arguments of any type (known, by-reference, nonsense), with or without
// places for out values. The surface answers with a clear status, never a
// crash; nothing reaches QorLink (none is loaded: methods give -100).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "automation/qorlink_dispatch.h"
#include "dispatch/wide_string.h"

namespace {

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  std::int32_t number() {
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n = (n << 8) | byte();
    return static_cast<std::int32_t>(n);
  }
};

bool known_status(std::int32_t s) {
  switch (s) {
    case 0:
    case QOR_E_FAIL:
    case QOR_E_OUTOFMEMORY:
    case QOR_DISP_E_MEMBERNOTFOUND:
    case QOR_DISP_E_TYPEMISMATCH:
    case QOR_DISP_E_BADPARAMCOUNT:
    case QOR_DISP_E_PARAMNOTOPTIONAL:
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qor::automation::QorLinkDispatch object(qor::automation::ClientBinding("no_such_qorlink.dll", ""), nullptr,
                                                 [] { return u"1.0.2"; });
  Reader in{data, size};
  const std::int32_t dispid = static_cast<std::int8_t>(in.byte()) % 20;
  const std::int32_t flags = in.byte() & 0x0F;
  const int count = in.byte() % 10;
  std::vector<QorVariant> args(static_cast<std::size_t>(count));
  std::vector<std::u16string> texts(args.size());
  std::vector<std::int32_t> numbers(args.size());
  std::vector<QorWChar*> places(args.size(), nullptr);
  const std::int32_t types[] = {QOR_VT_EMPTY, QOR_VT_I4, QOR_VT_WSTR, QOR_VT_ERROR, QOR_VT_I4 | QOR_VT_BYREF,
                                QOR_VT_WSTR | QOR_VT_BYREF};
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::uint8_t kind = in.byte();
    QorVariant& v = args[i];
    v.type = kind < 240 ? types[kind % 6] : in.number();  // now and then a type of nonsense
    v.number = in.number();
    std::size_t length = in.byte() % 8;
    for (std::size_t k = 0; k < length; ++k) texts[i] += static_cast<char16_t>(in.byte() | (in.byte() << 8));
    const bool null_place = (kind & 0x40) != 0;
    v.text = null_place ? nullptr : texts[i].data();
    v.number_ref = null_place ? nullptr : &numbers[i];
    v.text_ref = null_place ? nullptr : &places[i];
  }
  // Now and then a count that does not match the array.
  std::int32_t given = count;
  if (in.byte() == 0xFF) given = in.number();
  if (given > count || given < -1) given = count;
  QorVariant result{};
  std::int32_t bad = 0;
  std::int32_t status = object.invoke(dispid, flags, args.empty() ? nullptr : args.data(), given, &result, &bad);
  if (!known_status(status)) std::abort();
  if (status != 0 && result.type != QOR_VT_EMPTY) std::abort();
  if ((status == QOR_DISP_E_TYPEMISMATCH || status == QOR_DISP_E_PARAMNOTOPTIONAL) && (bad < 0 || bad >= 10))
    std::abort();
  if (result.type == QOR_VT_WSTR) qor::dispatch::free_string(result.text);
  for (QorWChar* p : places) qor::dispatch::free_string(p);
  return 0;
}
