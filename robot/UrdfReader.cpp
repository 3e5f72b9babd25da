/*
 * Parses URDF text into a UrdfModel: a tree of bodies under a "world" body that is always at index
 * 0, one limit record per joint, and warnings. readUrdfFile reads a bounded regular file and
 * passes its text to readUrdfText, which parses the XML with tinyxml2 and runs a Reader.
 * Reader::read collects the top-level materials, then sweeps links and joints in one pass, checks
 * the mimic references, and finally builds the body tree depth first, reading each link's
 * geometries on the way. Any hard error throws a Refusal carrying "source:line: reason", which
 * ends the read; softer problems become model warnings and the read continues.
 */
#include "robot/UrdfReader.h"

#include "robot/UrdfText.h"

#include <fmt/format.h>
#include <tinyxml2.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace oru {

std::string_view urdfJointTypeName(UrdfJointType type) {
    switch (type) {
    case UrdfJointType::Revolute: return "revolute";
    case UrdfJointType::Continuous: return "continuous";
    case UrdfJointType::Prismatic: return "prismatic";
    case UrdfJointType::Fixed: return "fixed";
    case UrdfJointType::Floating: return "floating";
    case UrdfJointType::Planar: return "planar";
    }
    // Only a value outside the six enumerators reaches this line.
    return "unknown";
}

// A linear search; the first body with that name wins, and -1 means none.
int UrdfModel::findBody(std::string_view name) const {
    for (std::size_t i = 0; i < bodies.size(); ++i)
        if (bodies[i].name == name)
            return static_cast<int>(i);
    return -1;
}

namespace {

using tinyxml2::XMLElement;

// Thrown inside the reader only, caught by readUrdfText: the first refusal ends the read.
struct Refusal {
    // The message is already fully formatted with the source name and line, so readUrdfText can
    // hand it to the caller as it is.
    std::string message;
};

// The inverse of urdfJointTypeName, by exact and case-sensitive comparison against each spelling.
std::optional<UrdfJointType> jointTypeFromName(std::string_view name) {
    for (UrdfJointType type : {UrdfJointType::Revolute, UrdfJointType::Continuous, UrdfJointType::Prismatic,
                               UrdfJointType::Fixed, UrdfJointType::Floating, UrdfJointType::Planar})
        if (urdfJointTypeName(type) == name)
            return type;
    return std::nullopt;
}

// rpy about the fixed axes x, then y, then z: R = Rz(yaw) · Ry(pitch) · Rx(roll).
glm::dquat rotationFromRpy(const glm::dvec3& rpy) {
    const glm::dquat rx = glm::angleAxis(rpy.x, glm::dvec3(1.0, 0.0, 0.0));
    const glm::dquat ry = glm::angleAxis(rpy.y, glm::dvec3(0.0, 1.0, 0.0));
    const glm::dquat rz = glm::angleAxis(rpy.z, glm::dvec3(0.0, 0.0, 1.0));
    return rz * ry * rx;
}

// A joint held back until the tree is built: element keeps the line number for later refusals, the
// link names are resolved in buildTree, and position and orientation become the child body's.
struct RawJoint {
    const XMLElement* element = nullptr;
    UrdfJoint joint;
    std::string parentLink;
    std::string childLink;
    glm::dvec3 position{0.0};
    glm::dquat orientation{1.0, 0.0, 0.0, 0.0};
};

class Reader {
public:
    // Both members are references or views, so sourceName and model must outlive the Reader.
    Reader(std::string_view sourceName, UrdfModel& model) : source_(sourceName), model_(model) {}

    void read(const tinyxml2::XMLDocument& document) {
        const XMLElement* robot = document.RootElement();
        if (!robot || std::strcmp(robot->Name(), "robot") != 0)
            refuse(robot, "the root element is not <robot>");
        if (const char* name = robot->Attribute("name"))
            model_.robotName = checkedName(robot, name, "robot name");

        // Materials are read before any link, because geometries look up named colors in
        // materialColors_ when buildTree reads them.
        readMaterials(*robot);
        std::vector<const XMLElement*> links;
        std::vector<RawJoint> joints;
        for (const XMLElement* e = robot->FirstChildElement(); e; e = e->NextSiblingElement()) {
            if (std::strcmp(e->Name(), "link") == 0) {
                // The check runs before the push, so the refusal falls on the first link beyond
                // kUrdfMaxLinks.
                if (links.size() == kUrdfMaxLinks)
                    refuse(e, fmt::format("more than {} links", kUrdfMaxLinks));
                links.push_back(e);
            } else if (std::strcmp(e->Name(), "joint") == 0) {
                // Each joint is checked as soon as it is met: name, type, links, origin, axis,
                // limit and mimic.
                joints.push_back(readJoint(*e));
            }
        }
        if (links.empty())
            refuse(robot, "the robot has no link");
        // Mimic leaders may come later in the file, so they can only be checked after the sweep
        // has seen every joint name.
        checkMimics(joints);
        buildTree(links, joints);
    }

private:
    [[noreturn]] void refuse(const XMLElement* at, std::string_view reason) const {
        throw Refusal{fmt::format("{}:{}: {}", source_, at ? at->GetLineNum() : 0, reason)};
    }
    void warn(const XMLElement* at, std::string_view reason) {
        // at must be non-null here, because the line number is always read from it.
        model_.warnings.push_back(fmt::format("{}:{}: {}", source_, at->GetLineNum(), reason));
    }

    std::string checkedName(const XMLElement* at, const char* text, std::string_view what) const {
        if (!isValidUtf8(text))
            refuse(at, fmt::format("the {} is not UTF-8 text", what));
        return text;
    }

    // A missing attribute and an empty one are refused alike; a present one must also be valid
    // UTF-8.
    std::string requiredAttribute(const XMLElement& e, const char* attribute, std::string_view what) const {
        const char* text = e.Attribute(attribute);
        if (!text || !*text)
            refuse(&e, fmt::format("{} without a \"{}\"", what, attribute));
        return checkedName(&e, text, fmt::format("{} {}", what, attribute));
    }

    // An absent attribute gives fallback; a present one that parseFiniteNumber cannot read is
    // refused.
    double number(const XMLElement& e, const char* attribute, double fallback) const {
        const char* text = e.Attribute(attribute);
        if (!text)
            return fallback;
        const std::optional<double> value = parseFiniteNumber(text);
        if (!value)
            refuse(&e, fmt::format("<{}> {}=\"{}\" is not a finite number", e.Name(), attribute, text));
        return *value;
    }

    glm::dvec3 vector3(const XMLElement& e, const char* attribute, const glm::dvec3& fallback) const {
        const char* text = e.Attribute(attribute);
        if (!text)
            return fallback;
        const auto values = parseFiniteNumbers(text, 3);
        if (!values)
            refuse(&e, fmt::format("<{}> {}=\"{}\" is not three finite numbers", e.Name(), attribute, text));
        return {(*values)[0], (*values)[1], (*values)[2]};
    }

    void checkMagnitude(const XMLElement& e, const glm::dvec3& value, std::string_view what) const {
        // Each component is compared separately, so (1, 1, 1) passes even if its length exceeds
        // the bound only as a whole.
        for (int i = 0; i < 3; ++i)
            if (std::abs(value[i]) > kUrdfMaxMagnitude)
                refuse(&e, fmt::format("{} {} is beyond {}", what, value[i], kUrdfMaxMagnitude));
    }

    // An <origin> child as a pose; identity without one.
    void readOrigin(const XMLElement& parent, glm::dvec3& position, glm::dquat& orientation) const {
        const XMLElement* origin = parent.FirstChildElement("origin");
        if (!origin)
            return;
        position = vector3(*origin, "xyz", glm::dvec3(0.0));
        // Only the position is bounded; the rpy angles go straight to rotationFromRpy.
        checkMagnitude(*origin, position, "position");
        orientation = rotationFromRpy(vector3(*origin, "rpy", glm::dvec3(0.0)));
    }

    // No <color> child, or one without rgba, gives no color; an rgba that does not parse is
    // refused.
    std::optional<glm::dvec4> colorOf(const XMLElement& material) const {
        if (const XMLElement* color = material.FirstChildElement("color")) {
            if (const char* text = color->Attribute("rgba")) {
                const auto values = parseFiniteNumbers(text, 4);
                if (!values)
                    refuse(color, fmt::format("<color> rgba=\"{}\" is not four finite numbers", text));
                return glm::dvec4((*values)[0], (*values)[1], (*values)[2], (*values)[3]);
            }
        }
        return std::nullopt;
    }

    void readMaterials(const XMLElement& robot) {
        // Only top-level <material> elements are read. Nameless ones are skipped, ones without a
        // color are not stored, and a later material with the same name overwrites an earlier one.
        for (const XMLElement* m = robot.FirstChildElement("material"); m; m = m->NextSiblingElement("material")) {
            const char* name = m->Attribute("name");
            if (!name)
                continue;
            if (auto color = colorOf(*m))
                materialColors_[name] = *color;
        }
    }

    RawJoint readJoint(const XMLElement& e) {
        RawJoint raw;
        raw.element = &e;
        UrdfJoint& joint = raw.joint;
        joint.name = requiredAttribute(e, "name", "joint");
        // insert reports a duplicate, so the second joint with a name is refused at its own line.
        if (!jointNames_.insert(joint.name).second)
            refuse(&e, fmt::format("a second joint named \"{}\"", joint.name));
        const std::string typeName = requiredAttribute(e, "type", "joint");
        const std::optional<UrdfJointType> type = jointTypeFromName(typeName);
        if (!type)
            refuse(&e, fmt::format("joint \"{}\" has the unknown type \"{}\"", joint.name, typeName));
        joint.type = *type;

        const XMLElement* parent = e.FirstChildElement("parent");
        const XMLElement* child = e.FirstChildElement("child");
        if (!parent)
            refuse(&e, fmt::format("joint \"{}\" has no <parent>", joint.name));
        if (!child)
            refuse(&e, fmt::format("joint \"{}\" has no <child>", joint.name));
        raw.parentLink = requiredAttribute(*parent, "link", "<parent>");
        raw.childLink = requiredAttribute(*child, "link", "<child>");
        readOrigin(e, raw.position, raw.orientation);

        // moving only decides whether a zero axis is worth a warning; a fixed joint's zero axis
        // passes silently.
        const bool moving = joint.type != UrdfJointType::Fixed;
        if (const XMLElement* axis = e.FirstChildElement("axis")) {
            // An <axis> without xyz gives (1, 0, 0); a given value is scaled to unit length, so "0
            // 0 2" becomes (0, 0, 1).
            const glm::dvec3 value = vector3(*axis, "xyz", glm::dvec3(1.0, 0.0, 0.0));
            const double length = glm::length(value);
            if (length > 1e-12) {
                joint.axis = value / length;
            } else {
                joint.axis = glm::dvec3(0.0);
                if (moving)
                    warn(axis, fmt::format("joint \"{}\" has a zero axis; it stays still", joint.name));
            }
        }

        // Every joint gets a limit record, whatever its type. hasLimit is set by the mere presence
        // of <limit>, with any missing bound read as 0.
        UrdfJointLimit limit{joint.name, joint.type};
        if (const XMLElement* l = e.FirstChildElement("limit")) {
            limit.hasLimit = true;
            limit.lower = number(*l, "lower", 0.0);
            limit.upper = number(*l, "upper", 0.0);
            // lower == upper is not warned about, yet it also leaves the joint unlimited, since
            // only lower < upper copies the bounds.
            if (limit.lower > limit.upper)
                warn(l, fmt::format("joint \"{}\" has lower {} above upper {}; it counts as unlimited", joint.name,
                                    limit.lower, limit.upper));
            // Only revolute and prismatic joints take the bounds, so a continuous joint with a
            // <limit> stays unlimited.
            const bool ranged = joint.type == UrdfJointType::Revolute || joint.type == UrdfJointType::Prismatic;
            if (ranged && limit.lower < limit.upper) {
                joint.lower = limit.lower;
                joint.upper = limit.upper;
                joint.limited = true;
            }
        }
        model_.joints.push_back(limit);

        if (const XMLElement* m = e.FirstChildElement("mimic")) {
            UrdfMimic mimic;
            // The leader's existence is checked later, in checkMimics.
            mimic.leader = requiredAttribute(*m, "joint", "<mimic>");
            mimic.multiplier = number(*m, "multiplier", 1.0);
            mimic.offset = number(*m, "offset", 0.0);
            joint.mimic = std::move(mimic);
        }
        return raw;
    }

    void readGeoms(const XMLElement& link, UrdfBody& body) {
        // Visual elements are used when the link has at least one; collision elements are read
        // only when it has none, never both.
        const char* kind = link.FirstChildElement("visual") ? "visual" : "collision";
        for (const XMLElement* g = link.FirstChildElement(kind); g; g = g->NextSiblingElement(kind)) {
            std::optional<UrdfGeom> geom = readGeom(*g);
            if (!geom)
                continue;
            // The count runs over the whole model and only counts geometries that are kept, so
            // left-out ones never trigger the limit.
            if (++geomCount_ > kUrdfMaxGeoms)
                refuse(g, fmt::format("more than {} geometries", kUrdfMaxGeoms));
            body.geoms.push_back(std::move(*geom));
        }
    }

    // The name, origin and material are read before the shape, so a bad origin or rgba is refused
    // even for a geometry that is later left out.
    std::optional<UrdfGeom> readGeom(const XMLElement& element) {
        UrdfGeom geom;
        if (const char* name = element.Attribute("name"))
            geom.name = checkedName(&element, name, "geometry name");
        readOrigin(element, geom.position, geom.orientation);
        if (const XMLElement* material = element.FirstChildElement("material")) {
            geom.color = colorOf(*material);
            // An inline color takes precedence; otherwise a named material resolves through the
            // top-level table, and an unknown name gives no color.
            if (!geom.color)
                if (const char* name = material->Attribute("name"))
                    if (auto it = materialColors_.find(name); it != materialColors_.end())
                        geom.color = it->second;
        }

        const XMLElement* geometry = element.FirstChildElement("geometry");
        const XMLElement* shape = geometry ? geometry->FirstChildElement() : nullptr;
        // A missing <geometry> and an empty one are both only warned about.
        if (!shape) {
            warn(&element, "a geometry without a shape is left out");
            return std::nullopt;
        }
        const std::string_view shapeName = shape->Name();
        if (shapeName == "box") {
            const char* text = shape->Attribute("size");
            const auto values = text ? parseFiniteNumbers(text, 3) : std::nullopt;
            if (!values)
                refuse(shape, "<box> needs a size of three finite numbers");
            geom.type = UrdfGeomType::Box;
            // URDF gives full edge lengths, so they are halved: "0.2 0.4 0.6" becomes (0.1, 0.2,
            // 0.3).
            geom.size = glm::dvec3((*values)[0], (*values)[1], (*values)[2]) * 0.5;
        } else if (shapeName == "cylinder") {
            geom.type = UrdfGeomType::Cylinder;
            // number runs first, so a malformed radius is refused with the number message; a
            // missing attribute is refused on the next line.
            geom.size = glm::dvec3(number(*shape, "radius", 0.0), number(*shape, "length", 0.0) * 0.5, 0.0);
            if (!shape->Attribute("radius") || !shape->Attribute("length"))
                refuse(shape, "<cylinder> needs a radius and a length");
        } else if (shapeName == "sphere") {
            if (!shape->Attribute("radius"))
                refuse(shape, "<sphere> needs a radius");
            geom.type = UrdfGeomType::Sphere;
            geom.size = glm::dvec3(number(*shape, "radius", 0.0), 0.0, 0.0);
        } else if (shapeName == "mesh") {
            geom.type = UrdfGeomType::Mesh;
            // A mesh returns early and keeps a zero size, so it skips the size checks below.
            geom.meshUri = requiredAttribute(*shape, "filename", "<mesh>");
            geom.meshName = meshStem(geom.meshUri);
            // The stem is empty when the path ends in a separator, for example "meshes/".
            if (geom.meshName.empty())
                refuse(shape, fmt::format("mesh file name \"{}\" names no file", geom.meshUri));
            geom.meshScale = vector3(*shape, "scale", glm::dvec3(1.0));
            checkMagnitude(*shape, geom.meshScale, "mesh scale");
            // Only exactly zero is left out; negative scale components pass.
            if (geom.meshScale.x == 0.0 || geom.meshScale.y == 0.0 || geom.meshScale.z == 0.0) {
                warn(shape, fmt::format("mesh \"{}\" has a zero scale; it is left out", geom.meshUri));
                return std::nullopt;
            }
            return geom;
        } else {
            warn(shape, fmt::format("geometry <{}> is not supported; it is left out", shapeName));
            return std::nullopt;
        }
        checkMagnitude(*shape, geom.size, "size");
        // The size components that carry meaning: box 3, cylinder 2 (radius and half length),
        // sphere 1.
        const int used = geom.type == UrdfGeomType::Box ? 3 : geom.type == UrdfGeomType::Cylinder ? 2 : 1;
        for (int i = 0; i < used; ++i) {
            if (!(geom.size[i] > 0.0)) {
                warn(shape, fmt::format("<{}> has a size <= 0; it is left out", shapeName));
                return std::nullopt;
            }
        }
        return geom;
    }

    // "package://pkg/meshes/Foot.STL" -> "Foot": the last path part without its extension.
    static std::string meshStem(std::string_view uri) {
        // Both separator kinds count. A dot at position 0 is kept, so ".stl" stays whole, and only
        // the last dot is cut: "a.b.STL" gives "a.b".
        const std::size_t slash = uri.find_last_of("/\\");
        std::string_view file = slash == std::string_view::npos ? uri : uri.substr(slash + 1);
        const std::size_t dot = file.find_last_of('.');
        if (dot != std::string_view::npos && dot > 0)
            file = file.substr(0, dot);
        return std::string(file);
    }

    // Checks that link names are unique, that every joint names existing links, that each link has
    // at most one parent joint and that there is exactly one root; then fills model_.bodies in
    // depth-first preorder, so every body comes after its parent.
    void buildTree(const std::vector<const XMLElement*>& links, std::vector<RawJoint>& joints) {
        std::unordered_map<std::string, std::size_t> linkIndex;
        std::vector<std::string> linkNames;
        for (const XMLElement* link : links) {
            std::string name = requiredAttribute(*link, "name", "link");
            if (!linkIndex.emplace(name, linkNames.size()).second)
                refuse(link, fmt::format("a second link named \"{}\"", name));
            linkNames.push_back(std::move(name));
        }

        // Marks a link without a parent joint.
        constexpr std::size_t none = static_cast<std::size_t>(-1);
        std::vector<std::size_t> parentJointOf(links.size(), none);
        std::vector<std::vector<std::size_t>> childJoints(links.size());
        for (std::size_t j = 0; j < joints.size(); ++j) {
            const RawJoint& raw = joints[j];
            const auto parent = linkIndex.find(raw.parentLink);
            const auto child = linkIndex.find(raw.childLink);
            if (parent == linkIndex.end())
                refuse(raw.element, fmt::format("joint \"{}\" names the missing parent link \"{}\"", raw.joint.name,
                                                raw.parentLink));
            if (child == linkIndex.end())
                refuse(raw.element, fmt::format("joint \"{}\" names the missing child link \"{}\"", raw.joint.name,
                                                raw.childLink));
            if (parentJointOf[child->second] != none)
                refuse(raw.element, fmt::format("link \"{}\" has a second parent through joint \"{}\"", raw.childLink,
                                                raw.joint.name));
            parentJointOf[child->second] = j;
            childJoints[parent->second].push_back(j);
        }

        std::vector<std::size_t> roots;
        for (std::size_t i = 0; i < links.size(); ++i)
            if (parentJointOf[i] == none)
                roots.push_back(i);
        // With no root, every link has a parent joint, which is only possible when the joints form
        // a cycle.
        if (roots.empty())
            refuse(links.front(), "the joints form a cycle: no link is the root");
        // The refusal points at the second root's element.
        if (roots.size() > 1)
            refuse(links[roots[1]], fmt::format("several root links: \"{}\" and \"{}\"", linkNames[roots[0]],
                                                linkNames[roots[1]]));

        // Depth first with an explicit stack, so a 10,000-link chain needs no deep recursion.
        model_.bodies.clear();
        model_.bodies.reserve(links.size() + 1);
        UrdfBody world;
        world.name = "world";
        // The world body is added unconditionally. A root link named "world" is merged into it:
        // its geometries go to bodies[0] and its children hang from index 0.
        model_.bodies.push_back(std::move(world));
        const std::size_t root = roots.front();
        // Any other root link becomes body 1, with parent 0 and no parentJoint.
        const bool rootIsWorld = linkNames[root] == "world";

        struct Pending {
            std::size_t link;
            int parentBody;
        };
        // Each entry pairs a link with the index of the body it will hang from.
        std::vector<Pending> stack{{root, 0}};
        std::size_t reached = 0;
        while (!stack.empty()) {
            const Pending next = stack.back();
            stack.pop_back();
            // Each link is pushed at most once, since it has at most one parent joint, so reached
            // counts distinct links.
            ++reached;
            int bodyIndex = 0;
            if (next.link == root && rootIsWorld) {
                readGeoms(*links[root], model_.bodies[0]);
            } else {
                UrdfBody body;
                body.name = linkNames[next.link];
                body.parent = next.parentBody;
                if (const std::size_t j = parentJointOf[next.link]; j != none) {
                    body.position = joints[j].position;
                    body.orientation = joints[j].orientation;
                    // The move is done at most once per joint, because each child link is visited
                    // only once.
                    body.parentJoint = std::move(joints[j].joint);
                }
                readGeoms(*links[next.link], body);
                // The index is the size before the push. The parent's child list is updated
                // through a fresh index, not a held reference, so a reallocating push_back cannot
                // invalidate it.
                bodyIndex = static_cast<int>(model_.bodies.size());
                model_.bodies[static_cast<std::size_t>(next.parentBody)].children.push_back(bodyIndex);
                model_.bodies.push_back(std::move(body));
            }
            const auto& children = childJoints[next.link];
            // Pushing in reverse makes children pop in the document order of their joints.
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.push_back({linkIndex.at(joints[*it].childLink), bodyIndex});
        }
        // With a single root and one parent per link, any link not reached must sit on a joint
        // cycle cut off from the root. The first such link in document order is refused.
        if (reached != links.size()) {
            for (std::size_t i = 0; i < links.size(); ++i)
                if (model_.findBody(linkNames[i]) < 0 && !(rootIsWorld && i == root))
                    refuse(links[i], fmt::format("link \"{}\" is part of a joint cycle", linkNames[i]));
        }
    }

    void checkMimics(const std::vector<RawJoint>& joints) {
        // The string_view keys point into joint names stored in joints, which is not changed while
        // the map is in use.
        std::unordered_map<std::string_view, const UrdfMimic*> mimicOf;
        for (const RawJoint& raw : joints)
            if (raw.joint.mimic)
                mimicOf[raw.joint.name] = &*raw.joint.mimic;
        for (const RawJoint& raw : joints) {
            const auto self = mimicOf.find(raw.joint.name);
            if (self == mimicOf.end())
                continue;
            const std::string& leader = self->second->leader;
            if (leader == raw.joint.name)
                refuse(raw.element, fmt::format("joint \"{}\" mimics itself", leader));
            // The leader is looked up among all joint names, not only among mimic joints.
            if (!jointNames_.contains(leader))
                refuse(raw.element, fmt::format("joint \"{}\" mimics the missing joint \"{}\"", raw.joint.name, leader));
            // Follow the chain of leaders; more steps than joints means a cycle.
            std::string_view current = leader;
            for (std::size_t steps = 0;; ++steps) {
                const auto next = mimicOf.find(current);
                if (next == mimicOf.end())
                    break;
                // Example: a mimics b and b mimics a. Following from a's leader alternates b, a,
                // b, … until steps exceeds 2 and a is refused.
                if (steps > mimicOf.size())
                    refuse(raw.element, fmt::format("joint \"{}\" is part of a mimic cycle", raw.joint.name));
                current = next->second->leader;
            }
        }
    }

    std::string_view source_;
    UrdfModel& model_;
    // Filled by readJoint; checked for duplicates and for mimic leaders.
    std::unordered_set<std::string> jointNames_;
    std::unordered_map<std::string, glm::dvec4> materialColors_;
    // Counts kept geometries across all links, for the kUrdfMaxGeoms limit.
    std::size_t geomCount_ = 0;
};

// Reads a regular file of at most kUrdfMaxFileBytes. Opened without blocking, so a FIFO or a
// device is refused instead of hanging the caller.
bool readLimitedFile(const std::filesystem::path& file, std::string& text, std::string& error) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would block; the fstat test below then
    // refuses anything that is not a regular file.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = fmt::format("{}: cannot open: {}", file.string(), std::strerror(errno));
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (!ok || !S_ISREG(info.st_mode)) {
        error = fmt::format("{}: not a regular file", file.string());
        ::close(fd);
        return false;
    }
    // The size from fstat refuses large files early; the loop checks again, because the file may
    // grow while it is being read.
    if (static_cast<std::uint64_t>(info.st_size) > kUrdfMaxFileBytes) {
        error = fmt::format("{}: larger than {} MiB", file.string(), kUrdfMaxFileBytes / (1024 * 1024));
        ::close(fd);
        return false;
    }
    text.clear();
    // A 64 KiB stack buffer; the text grows by one chunk per read.
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is simply retried.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = fmt::format("{}: read failed: {}", file.string(), std::strerror(errno));
            ok = false;
            break;
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > kUrdfMaxFileBytes) { // grew while we read
            error = fmt::format("{}: larger than {} MiB", file.string(), kUrdfMaxFileBytes / (1024 * 1024));
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

} // namespace

bool readUrdfText(std::string_view text, std::string_view sourceName, UrdfModel& out, std::string& error) {
    // out is reset first, so every failure below leaves it an empty model.
    out = UrdfModel{};
    if (text.size() > kUrdfMaxFileBytes) {
        error = fmt::format("{}: larger than {} MiB", sourceName, kUrdfMaxFileBytes / (1024 * 1024));
        return false;
    }
    // Entities are processed, and whitespace in text is kept as written.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        error = fmt::format("{}:{}: malformed XML: {}", sourceName, document.ErrorLineNum(),
                            tinyxml2::XMLDocument::ErrorIDToName(document.ErrorID()));
        return false;
    }
    // The Reader writes into a local model, so a refusal partway through never leaves a half-built
    // model in out.
    UrdfModel model;
    try {
        Reader(sourceName, model).read(document);
    } catch (const Refusal& refusal) {
        error = refusal.message;
        return false;
    } catch (const std::exception& e) { // allocation failure on a huge document
        error = fmt::format("{}: {}", sourceName, e.what());
        return false;
    }
    out = std::move(model);
    return true;
}

bool readUrdfFile(const std::filesystem::path& file, UrdfModel& out, std::string& error) {
    out = UrdfModel{};
    std::string text;
    if (!readLimitedFile(file, text, error))
        return false;
    // The file's path becomes the source name, so each refusal and warning starts with it.
    return readUrdfText(text, file.string(), out, error);
}

} // namespace oru
