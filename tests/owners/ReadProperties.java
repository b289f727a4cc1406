// SPDX-License-Identifier: MIT
// Java's own reading of a .properties file.
//
//   java ReadProperties.java FILE [ENCODING]   "key<TAB>value" lines, in key order
//   java ReadProperties.java -                 files "FILE[<TAB>ENCODING]" from standard
//                                              input, one a line: "FILE<TAB>key<TAB>value"
//
// Without ENCODING the file is read as a resource bundle reads it (UTF-8, or
// ISO-8859-1 where the bytes are not UTF-8); with one, by Properties.load through a
// reader in it (ISO-8859-1 is what Properties.load(InputStream) reads). Backslash,
// tab, CR and LF are written as \\ \t \r \n, other control characters and lone
// surrogates as \\uXXXX.
import java.io.*;
import java.nio.charset.StandardCharsets;
import java.util.*;

public class ReadProperties {
    static String escaped(String text) {
        StringBuilder out = new StringBuilder();
        for (int at = 0; at < text.length(); ++at) {
            char unit = text.charAt(at);
            if (Character.isHighSurrogate(unit) && at + 1 < text.length()
                    && Character.isLowSurrogate(text.charAt(at + 1))) {
                out.append(unit).append(text.charAt(++at));
            } else if (unit == '\\') {
                out.append("\\\\");
            } else if (unit == '\t') {
                out.append("\\t");
            } else if (unit == '\r') {
                out.append("\\r");
            } else if (unit == '\n') {
                out.append("\\n");
            } else if (unit < 0x20 || unit == 0x7F || Character.isSurrogate(unit)) {
                out.append(String.format("\\u%04X", (int) unit));
            } else {
                out.append(unit);
            }
        }
        return out.toString();
    }

    static SortedMap<String, String> read(String file, String encoding) throws IOException {
        SortedMap<String, String> entries = new TreeMap<>();
        try (InputStream in = new FileInputStream(file)) {
            if (encoding == null) {
                PropertyResourceBundle bundle = new PropertyResourceBundle(in);
                for (String key : bundle.keySet())
                    entries.put(key, bundle.getString(key));
            } else {
                Properties properties = new Properties();
                properties.load(new InputStreamReader(in, encoding));
                for (String key : properties.stringPropertyNames())
                    entries.put(key, properties.getProperty(key));
            }
        }
        return entries;
    }

    public static void main(String[] arguments) throws Exception {
        PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), false, "UTF-8");
        if (arguments.length >= 1 && !arguments[0].equals("-")) {
            read(arguments[0], arguments.length > 1 ? arguments[1] : null)
                .forEach((key, value) -> out.println(escaped(key) + "\t" + escaped(value)));
        } else {
            BufferedReader files = new BufferedReader(
                new InputStreamReader(System.in, StandardCharsets.UTF_8));
            for (String line; (line = files.readLine()) != null;) {
                String[] fields = line.split("\t", 2);
                String file = fields[0];
                read(file, fields.length > 1 ? fields[1] : null)
                    .forEach((key, value)
                        -> out.println(file + "\t" + escaped(key) + "\t" + escaped(value)));
            }
        }
        out.flush();
    }
}
