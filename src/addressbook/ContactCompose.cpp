/*
 * Turns address-book contacts into what a composer needs: recipient strings, a mailto text and
 * complete requests. Recipients for one contact, a list, a group or the picker all go through
 * RecipientText, so the quoting of names is done in one place. Only the single-address request
 * also gets a mailto text, built from the same recipients and subject. The functions share no
 * state, and the web link check stands apart from the mail code.
 */
#include "addressbook/ContactCompose.h"

namespace {

// RFC 5322 specials and the quote character: a name holding one is written quoted.
bool needsQuotes(const QString &name)
{
    for (QChar c : name)
        if (QStringLiteral("()<>[]:;@\\,.\"").contains(c))
            return true;
    return false;
}

// A mailto text is cut at "?" and "&" and has its percent escapes decoded.
QString mailtoEscaped(const QString &text)
{
    QString out;
    for (QChar c : text) {
        // The percent sign itself must be escaped, or a literal "%41" in a name would read back as
        // "A". An "&" becomes "%26".
        if (c == u'%' || c == u'?' || c == u'&')
            out += u'%' + QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
        else
            out += c;
    }
    return out;
}

QString recipientOf(const ContactRecord &contact, const QString &address)
{
    return RecipientText(ContactFullName(contact).trimmed(), address.trimmed());
}

} // namespace

QString RecipientText(const QString &name, const QString &address)
{
    // Line breaks would let a name add a header line.
    QString display = name;
    display.replace(u'\r', u' ').replace(u'\n', u' ');
    display = display.trimmed();
    if (display.isEmpty())
        return address;
    if (needsQuotes(display)) {
        // Backslashes are doubled first; the other order would double the ones just added before
        // quotes.
        display.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\""));
        display = u'"' + display + u'"';
    }
    return display + QStringLiteral(" <") + address + u'>';
}

ComposeRequest ComposeToContact(const ContactRecord &contact, const QString &address)
{
    ComposeRequest request;
    request.editor = contact.defaultEditor;
    request.subject = contact.field(QStringLiteral("DefSubject"));
    request.recipients = {recipientOf(contact, address)};
    request.mailtoText = MailtoText(request.recipients, request.subject);
    return request;
}

QString MailtoText(const QStringList &recipients, const QString &subject)
{
    // Both parts are escaped before joining, so the one bare "?" marks where the recipients end.
    return mailtoEscaped(recipients.join(QStringLiteral(", "))) + QStringLiteral("?subject=") + mailtoEscaped(subject);
}

ComposeRequest ComposeToList(const ContactRecord &contact, const QStringList &addresses, RecipientField field)
{
    ComposeRequest request;
    request.editor = contact.defaultEditor;
    request.subject = contact.field(QStringLiteral("DefSubject"));
    request.field = field;
    for (const QString &address : addresses)
        request.recipients << recipientOf(contact, address);
    return request;
}

ComposeRequest composeToGroup(const QList<ContactRecord> &contacts, RecipientField field)
{
    ComposeRequest request;
    request.field = field;
    // A contact with two filled e-mail items gives two recipients, one without any gives none. The
    // editor stays 0.
    for (const ContactRecord &contact : contacts)
        for (const ContactItem &item : contact.items)
            if (isEmailItem(item.kind) && !item.text.trimmed().isEmpty())
                request.recipients << recipientOf(contact, item.text);
    return request;
}

QString pickedRecipient(const ContactRecord &contact, const ContactItem &item)
{
    return RecipientText(contactShownName(contact), item.text.trimmed());
}

QUrl contactWebUrl(const QString &text)
{
    const QString trimmed = text.trimmed();
    QUrl url(trimmed, QUrl::StrictMode);
    // A bare host name parses without a scheme, so it is parsed again with the prefix.
    if (url.scheme().isEmpty())
        url = QUrl(QStringLiteral("http://") + trimmed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Tested after the prefix step, so text with its own scheme, such as mailto or file, is
    // refused here.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QUrl();
    return url;
}
