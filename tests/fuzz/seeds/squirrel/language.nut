// Values, closures with free variables, classes, delegates, exceptions and the standard libraries.
local counter = 0;
function bump(n = 1) { counter += n; return counter; }
class Shape {
  name = "shape";
  constructor(n) { name = n; }
  function area() { return 0; }
  function _tostring() { return name; }
}
class Square extends Shape {
  side = 0;
  constructor(s) { base.constructor("square"); side = s; }
  function area() { return side * side; }
}
local shapes = [Square(3), Shape("none")];
local total = 0;
foreach (i, s in shapes) total += s.area() + i;
local t = { a = 1, b = 2.5, c = "three", d = [1, 2, 3] };
t.e <- function() { return this.a + bump(2); };
try {
  throw "oops";
} catch (e) {
  print(format("caught %s %d %.2f\n", e, total, t.b));
}
local words = split("one two  three", " ");
local s = strip("  padded  ") + ::format("%5d|%-5s|", 42, "x");
local w = t.weakref();
local g = function() { for (local i = 0; i < 3; i++) yield i; }();
while (g.getstatus() != "dead") resume g;
print(math.sqrt(16.0) + math.abs(-3) + s.len() + words.len() + "\n");
