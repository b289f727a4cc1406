// SPDX-License-Identifier: MIT
// A .properties file as java.util.Properties reads it: FILE [ENCODING]. Without an
// encoding, load(InputStream) (ISO-8859-1); with one, load(Reader). Prints
// key<TAB>value lines in the order of the keys, as UTF-8, with \\, \t, \n, \r and
// \xHH for other control bytes escaped.
import java.io.FileInputStream;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.util.Properties;
import java.util.TreeMap;

public class ReadProperties {
    static String escaped(String text) {
        StringBuilder out = new StringBuilder();
        for (byte b : text.getBytes(StandardCharsets.UTF_8)) {
            int code = b & 0xFF;
            if (code == '\\') out.append("\\\\");
            else if (code == '\t') out.append("\\t");
            else if (code == '\n') out.append("\\n");
            else if (code == '\r') out.append("\\r");
            else if (code < 0x20 || code == 0x7F) out.append(String.format("\\x%02X", code));
            else out.append((char) code);
        }
        return out.toString();
    }

    public static void main(String[] arguments) throws Exception {
        Properties properties = new Properties();
        try (InputStream in = new FileInputStream(arguments[0])) {
            if (arguments.length > 1)
                properties.load(new InputStreamReader(in, Charset.forName(arguments[1])));
            else
                properties.load(in);
        }
        PrintStream out = new PrintStream(System.out, true, "UTF-8");
        StringBuilder text = new StringBuilder();
        new TreeMap<Object, Object>(properties).forEach((key, value) -> text.append(
            escaped((String) key)).append('\t').append(escaped((String) value)).append('\n'));
        out.write(text.toString().getBytes(StandardCharsets.ISO_8859_1));
        out.flush();
    }
}
