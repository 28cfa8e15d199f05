// Android.bp as Soong reads it: loaded into Soong's own module graph with the
// test context of Soong's own tests, over small stand-ins for what a
// platform tree provides (liblog, libcutils, the rapidjson headers).
//
//	go test . -args -root=CHECKOUT [-cmake-sources=FILE] [-flags-out=FILE]
//
// Every property must be one Soong knows, every dependency a module that
// exists, every source a file of the checkout, and the vendor variants of
// both Arm widths must be analysed. The sources Soong compiles for each
// library must be those CMake builds it from (-cmake-sources: a line
// "module source..." for each, paths from the checkout's root). -flags-out
// writes the flags Soong compiles and links each library with, its
// variables expanded, for the build against libc++ (scripts/test-libcxx).
package androidbp

import (
	"bufio"
	"bytes"
	"flag"
	"fmt"
	"io/ioutil"
	"os"
	"path/filepath"
	"regexp"
	"sort"
	"strings"
	"testing"

	"android/soong/android"
	"android/soong/cc"
)

var (
	root         = flag.String("root", "", "the checkout, where Android.bp is")
	cmakeSources = flag.String("cmake-sources", "", "the sources CMake builds, one line per library")
	flagsOut     = flag.String("flags-out", "", "where to write the flags Soong builds each library with")
)

// What a platform tree provides and this checkout does not: only the names,
// as vendor modules may link them.
const platformStubs = `
cc_library {
    name: "liblog",
    vendor_available: true,
    srcs: ["platform_stub.cpp"],
}

cc_library {
    name: "libcutils",
    vendor_available: true,
    srcs: ["platform_stub.cpp"],
}

cc_library_headers {
    name: "rapidjson",
    vendor_available: true,
    export_include_dirs: ["platform_rapidjson/include"],
}
`

// The machines a vendor library is built for in Soong's test configuration
// (a 64-bit device with a 32-bit second architecture), by the names of their
// shared variants.
var variants = []string{
	"android_vendor.VER_arm64_armv8-a_shared",
	"android_vendor.VER_arm_armv7-a-neon_shared",
}

// The files a build may name: the checkout's src/ and include/, by their
// paths from its root, and the stand-ins' own.
func checkoutFiles(t *testing.T) map[string][]byte {
	files := map[string][]byte{
		"platform_stub.cpp": nil,
		"platform_rapidjson/include/rapidjson/document.h": nil,
	}
	for _, dir := range []string{"src", "include"} {
		err := filepath.Walk(filepath.Join(*root, dir), func(path string, info os.FileInfo, err error) error {
			if err != nil || info.IsDir() {
				return err
			}
			rel, err := filepath.Rel(*root, path)
			if err == nil {
				files[rel], err = ioutil.ReadFile(path)
			}
			return err
		})
		if err != nil {
			t.Fatal(err)
		}
	}
	return files
}

// analyse loads the blueprint text into Soong's module graph and has Soong
// prepare every module's build actions, as a platform build does before it
// writes its ninja file. The errors are Soong's own.
func analyse(bp string, files map[string][]byte) (*android.TestContext, []error) {
	buildDir, err := ioutil.TempDir("", "moxparser-soong")
	if err != nil {
		return nil, []error{err}
	}
	defer os.RemoveAll(buildDir)
	config := cc.TestConfig(buildDir, android.Android, nil, bp+platformStubs, files)
	current, version := "current", "VER"
	config.TestProductVariables.DeviceVndkVersion = &current
	config.TestProductVariables.Platform_vndk_version = &version
	ctx := cc.CreateTestContext()
	ctx.Register(config)
	if _, errs := ctx.ParseFileList(".", []string{"Android.bp"}); len(errs) > 0 {
		return nil, errs
	}
	if _, errs := ctx.PrepareBuildActions(config); len(errs) > 0 {
		return nil, errs
	}
	// Soong's test configuration lets paths that do not exist through, so
	// that its own tests need not name every file; a platform build stops
	// at them. Every file that a build action of ours reads from the source
	// tree must be a file of the checkout.
	var errs []error
	for _, module := range libraryModules(bp) {
		for _, variant := range ctx.ModuleVariantsForTests(module) {
			for _, params := range ctx.ModuleForTests(module, variant).Module().BuildParamsForTests() {
				read := append(append(android.Paths{}, params.Inputs...), params.Implicits...)
				if params.Input != nil {
					read = append(read, params.Input)
				}
				for _, path := range read {
					// The test context's toolchain libraries have no file ("").
					if _, source := path.(android.SourcePath); !source || path.String() == "" {
						continue
					}
					if _, known := files[path.String()]; !known {
						errs = append(errs, fmt.Errorf("%s (%s): source %q does not exist in the checkout",
							module, variant, path.String()))
					}
				}
			}
		}
	}
	if len(errs) > 0 {
		return nil, errs
	}
	return ctx, nil
}

func readAndroidBp(t *testing.T) string {
	if *root == "" {
		t.Fatal("-root names the checkout")
	}
	text, err := ioutil.ReadFile(filepath.Join(*root, "Android.bp"))
	if err != nil {
		t.Fatal(err)
	}
	return string(text)
}

// The shared libraries that Android.bp defines, by name.
func libraryModules(bp string) []string {
	var names []string
	pattern := regexp.MustCompile(`(?m)^cc_library_shared \{\n\s*name: "([^"]+)"`)
	for _, m := range pattern.FindAllStringSubmatch(bp, -1) {
		names = append(names, m[1])
	}
	return names
}

// CMake's C++ sources of each library, sorted, by their paths from the
// checkout's root. Each line of the file is "MODULE DIR SOURCE...", where a
// relative SOURCE is one from DIR (as a target's SOURCES property gives it).
func readCmakeSources(t *testing.T) map[string][]string {
	text, err := ioutil.ReadFile(*cmakeSources)
	if err != nil {
		t.Fatal(err)
	}
	sources := map[string][]string{}
	scanner := bufio.NewScanner(bytes.NewReader(text))
	for scanner.Scan() {
		fields := strings.Fields(scanner.Text())
		if len(fields) < 2 {
			continue
		}
		var list []string
		for _, source := range fields[2:] {
			if !regexp.MustCompile(`\.(cpp|cc|c)$`).MatchString(source) {
				continue // a version script, a header: no compilation of its own
			}
			if !filepath.IsAbs(source) {
				source = filepath.Join(fields[1], source)
			}
			rel, err := filepath.Rel(*root, source)
			if err != nil {
				t.Fatal(err)
			}
			list = append(list, rel)
		}
		sort.Strings(list)
		sources[fields[0]] = list
	}
	return sources
}

// The C++ sources Soong compiles for one variant of a module, sorted.
func compiledSources(ctx *android.TestContext, module, variant string) []string {
	var sources []string
	for _, params := range ctx.ModuleForTests(module, variant).Module().BuildParamsForTests() {
		if strings.HasSuffix(params.Rule.String(), "/cc.cc") && params.Input != nil {
			sources = append(sources, params.Input.String())
		}
	}
	sort.Strings(sources)
	return sources
}

func TestSoongAnalysesAndroidBpForBothArmWidths(t *testing.T) {
	bp := readAndroidBp(t)
	ctx, errs := analyse(bp, checkoutFiles(t))
	if len(errs) > 0 {
		t.Fatalf("Soong refuses Android.bp:\n%s", joinErrors(errs))
	}
	modules := libraryModules(bp)
	if len(modules) == 0 {
		t.Fatal("Android.bp defines no shared library")
	}
	var cmake map[string][]string
	if *cmakeSources != "" {
		cmake = readCmakeSources(t)
	}
	for _, module := range modules {
		have := map[string]bool{}
		for _, variant := range ctx.ModuleVariantsForTests(module) {
			have[variant] = true
		}
		for _, variant := range variants {
			if !have[variant] {
				t.Errorf("%s: Soong made no variant %s (it made %v)", module, variant,
					ctx.ModuleVariantsForTests(module))
				continue
			}
			soong := compiledSources(ctx, module, variant)
			if len(soong) == 0 {
				t.Errorf("%s (%s): Soong compiles nothing", module, variant)
			}
			if cmake == nil {
				continue // only the flags are wanted (scripts/test-libcxx)
			}
			want, known := cmake[module]
			if !known {
				t.Errorf("%s: CMake builds no library of that name", module)
			} else if strings.Join(soong, " ") != strings.Join(want, " ") {
				t.Errorf("%s (%s): Soong compiles\n  %v\nCMake builds\n  %v", module, variant, soong, want)
			}
		}
	}
	if *flagsOut != "" {
		writeFlags(t, ctx, modules)
	}
}

// What a test of Android.bp must refuse: each change is one that a platform
// build stops at.
func TestSoongRefusesWhatAPlatformBuildStopsAt(t *testing.T) {
	bp := readAndroidBp(t)
	files := checkoutFiles(t)
	cases := []struct {
		what, old, new, error string
	}{
		{"an unknown property", `    name: "libmoxparser",`, `    name: "libmoxparser",
    no_such_property: true,`, `unrecognized property "no_such_property"`},
		{"a missing source", `"src/propctrl/ipriority.cpp",`, `"src/propctrl/ipriority.cpp",
        "src/no_such_file.cpp",`, `source "src/no_such_file.cpp" does not exist`},
		{"a dependency no module provides", `"libcutils",
    ],`, `"libcutils",
        "libno_such_module",
    ],`, `depends on undefined module "libno_such_module"`},
	}
	for _, c := range cases {
		if !strings.Contains(bp, c.old) {
			t.Errorf("%s: Android.bp has no %q to change", c.what, c.old)
			continue
		}
		_, errs := analyse(strings.Replace(bp, c.old, c.new, 1), files)
		if len(errs) == 0 {
			t.Errorf("%s: Soong took it", c.what)
		} else if !strings.Contains(joinErrors(errs), c.error) {
			t.Errorf("%s: Soong refused it, but not for it:\n%s", c.what, joinErrors(errs))
		}
	}
}

func joinErrors(errs []error) string {
	var lines []string
	for _, err := range errs {
		lines = append(lines, "  "+err.Error())
	}
	return strings.Join(lines, "\n")
}

// --- The flags of Soong's build, from its ninja file ---------------------

// A ninja file as blueprint writes it: its top-level variables and, for
// each build statement, its rule, inputs and own variables.
type ninjaFile struct {
	vars   map[string]string
	builds []ninjaBuild
}

type ninjaBuild struct {
	outputs, rule string
	inputs        []string
	vars          map[string]string
}

// parseNinja reads what blueprint writes: "name = value" lines, build
// statements with their indented variables, "$" at a line's end going on
// on the next line.
func parseNinja(text string) ninjaFile {
	var lines []string
	var joined strings.Builder
	for _, line := range strings.Split(text, "\n") {
		trailing := len(line) - len(strings.TrimRight(line, "$"))
		if trailing%2 == 1 {
			joined.WriteString(strings.TrimLeft(line[:len(line)-1], " "))
			continue
		}
		if joined.Len() > 0 {
			line = joined.String() + strings.TrimLeft(line, " ")
			joined.Reset()
		}
		lines = append(lines, line)
	}
	file := ninjaFile{vars: map[string]string{}}
	var current *ninjaBuild
	for _, line := range lines {
		switch {
		case strings.HasPrefix(line, "build "):
			colon := strings.Index(line, ": ")
			fields := strings.Fields(strings.SplitN(line[colon+2:], " | ", 2)[0])
			file.builds = append(file.builds, ninjaBuild{outputs: line[6:colon], rule: fields[0],
				inputs: fields[1:], vars: map[string]string{}})
			current = &file.builds[len(file.builds)-1]
		case strings.HasPrefix(line, "    ") && current != nil:
			if kv := strings.SplitN(strings.TrimSpace(line), " = ", 2); len(kv) == 2 {
				current.vars[kv[0]] = kv[1]
			}
		case line == "" || strings.HasPrefix(line, "#"):
			current = nil
		case !strings.HasPrefix(line, " "):
			current = nil
			if kv := strings.SplitN(line, " = ", 2); len(kv) == 2 {
				file.vars[kv[0]] = kv[1]
			} else if strings.HasSuffix(line, " =") {
				file.vars[strings.TrimSuffix(line, " =")] = ""
			}
		}
	}
	return file
}

var ninjaReference = regexp.MustCompile(`\$(\{[A-Za-z0-9_.-]+\}|[A-Za-z0-9_-]+|\$| |:)`)

// expand replaces every variable reference by its value, recursively.
func (f ninjaFile) expand(value string, local map[string]string) string {
	return ninjaReference.ReplaceAllStringFunc(value, func(ref string) string {
		name := strings.Trim(ref[1:], "{}")
		switch name {
		case "$", " ", ":":
			return name
		}
		if v, ok := local[name]; ok {
			return f.expand(v, nil)
		}
		return f.expand(f.vars[name], nil)
	})
}

// writeFlags writes, for each library and variant, the flags of its first
// C++ compilation and of its link, one line each:
//
//	MODULE VARIANT compile FLAGS...
//	MODULE VARIANT link FLAGS...
func writeFlags(t *testing.T, ctx *android.TestContext, modules []string) {
	var ninja bytes.Buffer
	if err := ctx.Context.Context.WriteBuildFile(&ninja); err != nil {
		t.Fatal(err)
	}
	file := parseNinja(ninja.String())
	var out strings.Builder
	for _, module := range modules {
		for _, variant := range variants {
			place := "/.intermediates/" + module + "/" + variant + "/"
			var compile, link string
			for _, build := range file.builds {
				if !strings.Contains(build.outputs, place) {
					continue
				}
				if strings.HasSuffix(build.rule, ".cc") && compile == "" {
					compile = file.expand(build.vars["cFlags"], build.vars)
				} else if strings.HasSuffix(build.rule, ".ld") && link == "" {
					link = file.expand(build.vars["ldFlags"], build.vars)
				}
			}
			if compile == "" || link == "" {
				t.Fatalf("%s (%s): no compilation or no link in Soong's ninja file", module, variant)
			}
			fmt.Fprintf(&out, "%s %s compile %s\n", module, variant, strings.Join(strings.Fields(compile), " "))
			fmt.Fprintf(&out, "%s %s link %s\n", module, variant, strings.Join(strings.Fields(link), " "))
		}
	}
	if err := ioutil.WriteFile(*flagsOut, []byte(out.String()), 0o644); err != nil {
		t.Fatal(err)
	}
}
