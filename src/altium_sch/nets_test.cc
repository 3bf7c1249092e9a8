// Net tracing on small sheets and the net marks it leaves in the drawing.
#include "altium_sch/nets.h"

#include <gtest/gtest.h>

#include "altium_sch/altium_sch.h"
#include "altium_sch/cfb_writer_testing.h"

namespace vexo::altium_sch {
namespace {

std::vector<SchRecord> parse(const std::vector<std::string>& payloads) {
  std::vector<SchRecord> records;
  for (const auto& p : payloads) records.push_back(parse_record(p));
  return records;
}

SheetNets trace_all(const std::vector<SchRecord>& records, const std::vector<std::string>& refs) {
  std::vector<int> kinds;
  for (const auto& r : records) kinds.push_back(record_kind(r));
  return trace_nets(records, kinds, std::vector<char>(records.size(), 1), refs);
}

// Names per record, tracing every record; pins belong to "R1".
std::vector<std::string> nets_of(const std::vector<std::string>& payloads) {
  const std::vector<SchRecord> records = parse(payloads);
  std::vector<std::string> refs(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    if (record_text(records[i], "RECORD") == "2") refs[i] = "R1";
  }
  return trace_all(records, refs).net;
}

// A pin at (100, 100) reaching right to (110, 100).
const std::string kPin = "|RECORD=2|LOCATION.X=100|LOCATION.Y=100|PINLENGTH=10|DESIGNATOR=2";

TEST(TraceNets, ConnectionsAndNames) {
  struct Case {
    std::vector<std::string> records;
    std::vector<std::string> want;
  };
  const std::string wire = "|RECORD=27|LOCATIONCOUNT=2|X1=110|Y1=100|X2=200|Y2=100";
  const Case cases[] = {
      // A pin on a wire end: unnamed, named after the pin.
      {{kPin, wire}, {"Net-(R1-Pad2)", "Net-(R1-Pad2)"}},
      // A lone pin has no net; a wire without pins or names neither.
      {{kPin}, {""}},
      {{wire}, {""}},
      // A label on the wire's segment names it; a power port outranks it.
      {{kPin, wire, "|RECORD=25|LOCATION.X=150|LOCATION.Y=100|TEXT=SDA"}, {"SDA", "SDA", "SDA"}},
      {{kPin, wire, "|RECORD=25|LOCATION.X=150|LOCATION.Y=100|TEXT=SDA",
        "|RECORD=17|LOCATION.X=200|LOCATION.Y=100|TEXT=GND"},
       {"GND", "GND", "GND", "GND"}},
      // A wire ending on another's segment joins it (a T); crossing wires
      // without a junction stay apart, with one they join.
      {{kPin, wire, "|RECORD=27|LOCATIONCOUNT=2|X1=150|Y1=100|X2=150|Y2=50"},
       {"Net-(R1-Pad2)", "Net-(R1-Pad2)", "Net-(R1-Pad2)"}},
      {{kPin, wire, "|RECORD=27|LOCATIONCOUNT=2|X1=150|Y1=150|X2=150|Y2=50"},
       {"Net-(R1-Pad2)", "Net-(R1-Pad2)", ""}},
      {{kPin, wire, "|RECORD=27|LOCATIONCOUNT=2|X1=150|Y1=150|X2=150|Y2=50",
        "|RECORD=29|LOCATION.X=150|LOCATION.Y=100"},
       {"Net-(R1-Pad2)", "Net-(R1-Pad2)", "Net-(R1-Pad2)", "Net-(R1-Pad2)"}},
      // Two separate wires meet through labels of one name.
      {{kPin, wire, "|RECORD=25|LOCATION.X=200|LOCATION.Y=100|TEXT=N\\",
        "|RECORD=27|LOCATIONCOUNT=2|X1=300|Y1=100|X2=400|Y2=100",
        "|RECORD=25|LOCATION.X=400|LOCATION.Y=100|TEXT=N\\"},
       {"N", "N", "N", "N", "N"}},
      // A port names its net at either end, after a net label.
      {{kPin, wire, "|RECORD=25|LOCATION.X=150|LOCATION.Y=100|TEXT=SDA",
        "|RECORD=18|LOCATION.X=200|LOCATION.Y=100|WIDTH=50|NAME=OUT"},
       {"SDA", "SDA", "SDA", "SDA"}},
      {{kPin, wire, "|RECORD=18|LOCATION.X=200|LOCATION.Y=100|WIDTH=50|NAME=OUT"},
       {"OUT", "OUT", "OUT"}},
      {{kPin, "|RECORD=18|LOCATION.X=60|LOCATION.Y=100|WIDTH=50|NAME=OUT"},
       {"OUT", "OUT"}},
  };
  for (const auto& c : cases) EXPECT_EQ(nets_of(c.records), c.want) << c.records.back();
}

TEST(TraceNets, PortsReportTheirConnectedEnd) {
  const std::vector<SchRecord> records = parse({
      "|RECORD=18|LOCATION.X=100|LOCATION.Y=100|WIDTH=50|NAME=A",
      "|RECORD=27|LOCATIONCOUNT=2|X1=150|Y1=100|X2=200|Y2=100",
      "|RECORD=18|LOCATION.X=100|LOCATION.Y=300|WIDTH=50|NAME=B",
      "|RECORD=27|LOCATIONCOUNT=2|X1=50|Y1=300|X2=100|Y2=300",
  });
  const SheetNets nets = trace_all(records, std::vector<std::string>(4));
  EXPECT_EQ(nets.port_connected[0], 2);
  EXPECT_EQ(nets.port_connected[2], 1);
}

TEST(NetMarks, PinsWiresLabelsAndPowerPortsCarryTheirNet) {
  const std::string stream = testing::record_stream({
      "|HEADER=Protel for Windows - Schematic Capture Binary File Version 5.0",
      "|RECORD=1|LOCATION.X=100|LOCATION.Y=100",
      "|RECORD=34|OWNERINDEX=0|TEXT=R1|LOCATION.X=100|LOCATION.Y=110",
      "|RECORD=2|OWNERINDEX=0|LOCATION.X=100|LOCATION.Y=100|PINLENGTH=10|DESIGNATOR=1|NAME=A",
      "|RECORD=2|OWNERINDEX=0|LOCATION.X=90|LOCATION.Y=100|PINLENGTH=10|PINCONGLOMERATE=2|DESIGNATOR=2",
      "|RECORD=27|LOCATIONCOUNT=2|X1=110|Y1=100|X2=200|Y2=100",
      "|RECORD=17|LOCATION.X=200|LOCATION.Y=100|TEXT=V<5>",
      "|RECORD=29|LOCATION.X=150|LOCATION.Y=100",
  });
  Result<sheet::RenderedSheet> r = render_file_header(stream);
  ASSERT_TRUE(r.ok()) << r.error();
  const std::string& svg = r->svg;
  EXPECT_NE(svg.find(R"(<g data-cref="R1"><g data-pin="1" data-pin-name="A" data-net="V&lt;5&gt;"><line data-cref="R1")"),
            std::string::npos);
  EXPECT_NE(svg.find(R"(<g data-cref="R1"><g data-pin="2"><line)"), std::string::npos)
      << "an unconnected pin carries no net";
  EXPECT_NE(svg.find(R"(<path class="vexo-wire" data-net="V&lt;5&gt;")"), std::string::npos);
  EXPECT_NE(svg.find(R"(<g data-net="V&lt;5&gt;"><line x1="50.800")"), std::string::npos);
  EXPECT_NE(svg.find(R"(<circle data-net="V&lt;5&gt;" cx="38.100")"), std::string::npos);
}

}  // namespace
}  // namespace vexo::altium_sch
