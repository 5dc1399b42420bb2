#include "msg/QDMsgGrant.h"

namespace qds::msg {

int DevInfoField::Build(TiXmlElement* parent, const QDDevCfgRspContent& rec) const {
    if (rec.type != 1 || !rec.info) return 0;
    auto element = std::make_unique<TiXmlElement>("info");
    if (XmlInfo.Build(element.get(), *rec.info) != 0) return -1;
    return XmlAttach(parent, std::move(element));
}

bool DevInfoField::Parse(TiXmlElement* parent, QDDevCfgRspContent& rec) const {
    TiXmlElement* element = XmlChild(parent, "info");
    if (rec.type != 1 || element == nullptr) return true;
    return XmlInfo.Parse(element, rec.info.emplace());
}

void DevInfoField::Describe(FieldVisitor& v) const {
    v.BeginCondition("only with type 1 and a record");
    v.Enter({"info", Form::kElement, 0, true, "always"});
    XmlInfo.Describe(v);
    v.Leave();
    v.EndCondition();
}

} // namespace qds::msg
